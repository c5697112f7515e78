/*
 * Runs a top-level window around one dataset: it loads a packet file on a reading thread, shows it
 * in a grid, and saves, imports, exports, sorts and filters it. The constructor connects the
 * parts, and signals then keep the title and status bar up to date. Load starts a PacketLoad and
 * LoadFinished takes over its rows. Commands that need finished data call CompleteEditing first
 * and stop if it returns false. The undo stack's clean mark, together with a pending modified row,
 * decides whether closing must ask about saving.
 */
#include "window/DataSetWindow.h"

#include "core/Errors.h"
#include "core/FieldType.h"
#include "dataset/ClientDataSet.h"
#include "engine/PacketRows.h"
#include "formats/Progress.h"
#include "model/DataSource.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "window/CsvImport.h"
#include "window/DataExport.h"
#include "window/DataSetHistory.h"
#include "window/FileDialogs.h"
#include "window/FindBar.h"
#include "window/FilterBar.h"
#include "window/PacketFiles.h"
#include "window/PacketLoad.h"
#include "window/RecentFiles.h"
#include "window/RowView.h"
#include "window/SchemaBuild.h"
#include "window/ViewBusy.h"
#include "window/WindowMenus.h"
#include "window/WindowStatus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStatusBar>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

QString FieldDescription(const TField& field)
{
    // A size is shown only when the field has one: a field NAME of size 20 reads "NAME: ", its
    // type name, then "(20)".
    QString text = field.FieldName + QStringLiteral(": ") + FieldTypeName(field.DataType);
    if (field.Size > 0)
        text += QStringLiteral("(%1)").arg(field.Size);
    return text;
}

std::vector<TField> FieldsOf(const TClientDataSet& dataSet)
{
    std::vector<TField> fields;
    for (int f = 0; f < dataSet.FieldCount(); ++f)
        fields.push_back(dataSet.Fields(f));
    return fields;
}

} // namespace

DataSetWindow::DataSetWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("DataSetWindow"));
    // OpenFile and ChooseSchema create windows with no parent and keep no pointer to them, so
    // closing has to free them.
    setAttribute(Qt::WA_DeleteOnClose);

    m_dataSet = new TClientDataSet(this);
    // Messages name the file in the title, not a component.
    m_dataSet->SetName(QString());
    m_dataSource = new TDataSource(m_dataSet, this);
    m_grid = new TDBGrid(this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->SetDataSource(m_dataSource);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_filterBar = new FilterBar(*m_grid, central);
    // The find bar searches the rows in the order ShownRows gives, and GoToCell takes a place in
    // that same order, not a dataset row number.
    m_findBar = new FindBar(this, *m_dataSet, m_grid,
                            {[this] { return CompleteEditing(); }, [this]() -> const TRowIndex& { return ShownRows(); },
                             [this](int row, int column) { GoToCell(row, column); }});
    layout->addWidget(m_filterBar);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_findBar);
    setCentralWidget(central);

    m_undo = new QUndoStack(this);
    m_history = new DataSetHistory(*m_dataSet, *m_undo, this);
    // A place exists only while the data source shows rows of its own choosing. In stored order
    // the answer is -1, and an undone deletion goes back by row number alone.
    m_history->SetPlaces([this](int row) { return m_dataSource->IsShowingRows() ? m_dataSource->ShownRowOf(row) : -1; },
                         [this](int place) { m_dataSource->PlaceNextInsert(place); });

    m_status = new WindowStatus(*statusBar(), this);
    // One cancel request serves both kinds of long work, a file being read and the view being
    // sorted or filtered; whichever is running is stopped.
    connect(m_status, &WindowStatus::CancelAsked, this, [this] {
        if (m_load)
            m_load->Cancel();
        if (m_rowView->IsWorking())
            m_rowView->Cancel();
    });

    m_rowView = new RowView(*m_dataSet, *m_dataSource, this);
    auto* busy = new ViewBusy(*m_rowView, *m_grid, *m_status, this);
    connect(busy, &ViewBusy::Ended, this, &DataSetWindow::UpdateStatus);
    // A title click sorts; it selects no column here.
    QHeaderView* titles = m_grid->horizontalHeader();
    disconnect(titles, &QHeaderView::sectionPressed, m_grid, nullptr);
    disconnect(titles, &QHeaderView::sectionEntered, m_grid, nullptr);
    titles->setSectionsClickable(true);
    // Mouse events of a scroll area arrive at its viewport, so the filter sits there and not on
    // the header itself.
    titles->viewport()->installEventFilter(this);
    connect(titles, &QHeaderView::sectionClicked, this, [this](int column) {
        RunHandler([&] { SortByColumn(column, m_titleClickModifiers.testFlag(Qt::ShiftModifier)); });
    });
    connect(m_filterBar, &FilterBar::Edited, this, &DataSetWindow::CheckFilterEntry);
    connect(m_filterBar, &FilterBar::ApplyAsked, this, [this] { RunHandler([this] { ApplyFilter(); }); });
    // Entries typed for the old columns mean nothing for a new structure, so they are cleared
    // along with any message about them.
    auto columnsChanged = [this] {
        m_filterBar->SetColumns(m_dataSet->Active() ? m_dataSet->FieldCount() : 0);
        m_filterBar->Clear();
        ShowFilterProblem();
    };
    connect(m_dataSet, &TClientDataSet::StructureChanged, this, columnsChanged);

    BuildMenus(*this);
    // No signal has come yet, so the bar is set up once by hand for the closed dataset, with 0
    // columns.
    columnsChanged();

    connect(m_undo, &QUndoStack::cleanChanged, this, &DataSetWindow::UpdateTitle);
    // Qt calls slots in the order they were connected, and the history connected to this signal
    // first. The stack therefore already holds a new command when the title asks whether it is
    // clean.
    connect(m_dataSet, &TClientDataSet::StateChanged, this, &DataSetWindow::UpdateTitle);
    connect(m_dataSet, &TClientDataSet::RowChanged, this, &DataSetWindow::UpdateTitle);
    for (auto signal : {&TClientDataSet::RowInserted, &TClientDataSet::RowRemoved, &TClientDataSet::CurrentChanged})
        connect(m_dataSet, signal, this, &DataSetWindow::UpdateStatus);
    connect(m_dataSet, &TClientDataSet::StructureChanged, this, &DataSetWindow::UpdateStatus);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this, &DataSetWindow::UpdateStatus);

    resize(820, 520);
    UpdateTitle();
    UpdateStatus();
}

DataSetWindow::~DataSetWindow()
{
    // Its work reads the rows, which go with the other children.
    delete std::exchange(m_rowView, nullptr);
    // The undo stack signals as it empties among the children QWidget deletes,
    // when this window is no longer whole.
    m_undo->disconnect(this);
}

QList<DataSetWindow*> DataSetWindow::Windows()
{
    // Hidden windows are left out. A closed window is hidden at once but deleted later, so it is
    // not found again in between.
    QList<DataSetWindow*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<DataSetWindow*>(w); window && window->isVisible())
            windows << window;
    return windows;
}

bool DataSetWindow::CloseAll()
{
    // Stops at the first window that refuses; those closed before it stay closed.
    for (DataSetWindow* window : Windows())
        if (!window->close())
            return false;
    return true;
}

DataSetWindow* DataSetWindow::OpenFile(const QString& fileName, DataSetWindow* into)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    // The canonical path follows links, so two names of one file compare equal. It is empty for a
    // file that does not exist, and without the isEmpty check below such a name would match any
    // window that has no file.
    const QString key = QFileInfo(path).canonicalFilePath();
    for (DataSetWindow* window : Windows()) {
        // m_fileName is set only once a load succeeds, so a window still reading is known by
        // m_loadingFile.
        const QString open = window->IsLoading() ? window->m_loadingFile : window->m_fileName;
        if (!key.isEmpty() && QFileInfo(open).canonicalFilePath() == key) {
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    DataSetWindow* window = into && into->IsEmpty() ? into : nullptr;
    if (!window) {
        window = new DataSetWindow;
        // A window made just for this file is of no use if the load fails; LoadFinished then
        // closes it.
        window->m_closeAfterFailedLoad = true;
    }
    // Shown before the load starts, so that Windows() finds it and a second request for the same
    // file raises it.
    window->show();
    window->Load(path);
    return window;
}

void DataSetWindow::Load(const QString& fileName)
{
    // One load at a time: a second call returns without effect, and no Loaded() follows for it.
    if (m_load)
        return;
    m_loadingFile = fileName;
    m_load = std::make_unique<PacketLoad>(fileName, m_dataSet->Name());
    connect(m_load.get(), &PacketLoad::Finished, this, &DataSetWindow::LoadFinished);
    m_status->StartProgress([this] {
        const qint64 total = m_load ? m_load->BytesTotal() : 0;
        // Progress is in thousandths: 3000 of 12000 bytes gives 250. An unknown or zero total
        // gives 0 and avoids a division by zero.
        return total > 0 ? static_cast<int>(m_load->BytesRead() * 1000 / total) : 0;
    });
    UpdateTitle();
    m_load->Start();
}

void DataSetWindow::LoadFinished()
{
    // The reading thread has ended; its object goes once this call is over.
    PacketLoad* load = m_load.release();
    load->deleteLater();
    m_status->StopProgress();
    // Emptied whether or not the load worked, so that after a failure the title falls back to the
    // window's earlier file or "Untitled".
    const QString fileName = std::exchange(m_loadingFile, QString());
    std::unique_ptr<TPacketRows> rows = load->TakeRows();
    bool ok = false;
    // There are three outcomes: rows to take over, an error to show, or a cancelled load, which
    // ends without a box.
    if (rows) {
        RunHandler([&] {
            m_dataSet->LoadFromRows(*rows);
            // Reached only if LoadFromRows did not throw; otherwise the window keeps its file name
            // and form.
            ok = true;
        });
    } else if (!load->Cancelled()) {
        ShowErrorBox(QStringLiteral("Cannot open %1:\n%2").arg(QFileInfo(fileName).fileName(), load->Error()));
    }
    if (ok) {
        m_fileName = fileName;
        m_form = PacketFiles::FormOf(fileName).value_or(TDataPacketFormat::Binary);
        // Clearing also puts the stack in its clean state, so a freshly loaded file counts as
        // unchanged.
        m_undo->clear();
        // From now on the window has content, and a later load that fails must not close it.
        m_closeAfterFailedLoad = false;
        RecentFiles::Add(fileName);
    }
    UpdateTitle();
    UpdateStatus();
    emit Loaded(ok);
    if (!ok && m_closeAfterFailedLoad)
        close();
}

void DataSetWindow::NewFromSchema(const QString& schemaFile)
{
    // Comes first because it may throw: the file name and history are given up only once the
    // structure stands.
    BuildFromSchema(*m_dataSet, schemaFile);
    m_fileName.clear();
    m_form = TDataPacketFormat::Binary;
    m_undo->clear();
    UpdateTitle();
}

void DataSetWindow::ChooseSchema()
{
    const QString schema = FileDialogs::ChooseSchema(this);
    if (schema.isEmpty())
        return;
    // Asked before building, since the answer decides what happens on failure: a window opened for
    // the schema is closed again, this one stays.
    const bool here = IsEmpty();
    DataSetWindow* window = here ? this : new DataSetWindow;
    window->show();
    try {
        window->NewFromSchema(schema);
    } catch (...) {
        if (!here)
            window->close();
        throw;
    }
}

void DataSetWindow::ChooseAndOpen()
{
    const QString folder = m_fileName.isEmpty() ? QString() : QFileInfo(m_fileName).absolutePath();
    const QString file = FileDialogs::ChoosePacket(this, folder);
    if (!file.isEmpty())
        OpenFile(file, this);
}

bool DataSetWindow::CompleteEditing()
{
    // An open cell editor gives up its text; a refused one stays, after its box, to be corrected.
    if (!m_grid->FinishEditing())
        return false;
    if (!m_dataSet->Active())
        return true;
    bool done = false;
    RunHandler([&] {
        m_dataSet->CheckBrowseMode();
        // Stays false when the post throws, which is how callers learn that a value was refused.
        done = true;
    });
    return done;
}

bool DataSetWindow::Save()
{
    if (m_fileName.isEmpty())
        return AskSaveAs();
    return WriteTo(m_fileName, m_form);
}

bool DataSetWindow::SaveAs(const QString& fileName, TDataPacketFormat form)
{
    return WriteTo(QFileInfo(fileName).absoluteFilePath(), form);
}

bool DataSetWindow::AskSaveAs()
{
    const auto target = FileDialogs::ChooseSaveAs(this, m_fileName, m_form);
    // A cancelled dialog gives no target and so returns false, which closeEvent takes as a reason
    // to stay open.
    return target && SaveAs(target->FileName, target->Form);
}

bool DataSetWindow::WriteTo(const QString& fileName, TDataPacketFormat form)
{
    if (!CompleteEditing())
        return false;
    try {
        m_dataSet->SaveToFile(fileName, form);
    } catch (const Exception& e) {
        // The old file is as it was, and so are the rows and their history.
        ShowErrorBox(QStringLiteral("%1 was not saved:\n%2").arg(QFileInfo(fileName).fileName(), e.Message()));
        return false;
    }
    // Only a completed write changes the window's file; after a failed Save As, Save still goes to
    // the old one.
    m_fileName = fileName;
    // The dataset writes XML for a ".xml" name whatever was asked: the file says which form it got.
    m_form = PacketFiles::FormOf(fileName).value_or(form);
    // Marks the present position in the stack as the saved one: undoing from here makes the window
    // modified, and redoing back makes it clean again.
    m_undo->setClean();
    RecentFiles::Add(fileName);
    UpdateTitle();
    return true;
}

void DataSetWindow::ChooseImport()
{
    const QString csv = FileDialogs::ChooseCsvToImport(this);
    if (!csv.isEmpty())
        ImportCsv(csv);
}

void DataSetWindow::ImportCsv(const QString& csvFile)
{
    if (m_rowView->IsWorking() || !CompleteEditing())
        return;
    const CsvImport import = ReadCsvImport(*m_dataSet, csvFile, m_status->StepProgress().get());
    // With problems in the file there are no rows at all, so nothing has been appended at this
    // point.
    if (!import.Rows) {
        ShowImportProblems(this, QFileInfo(csvFile).fileName(), import.Problems);
        return;
    }
    AppendImport(*m_dataSet, *m_undo, *import.Rows);
}

void DataSetWindow::ChooseExport(const ExportForm& form)
{
    const QString file = FileDialogs::ChooseExportFile(this, form, QString());
    if (!file.isEmpty())
        Export(form.Form, file);
}

void DataSetWindow::Export(TDumpForm form, const QString& fileName)
{
    if (!CompleteEditing())
        return;
    // The table is named after the file without its last suffix: "orders.v2.xml" gives
    // "orders.v2". A window with no file uses "data".
    QString table = QFileInfo(m_fileName).completeBaseName();
    if (table.isEmpty())
        table = QStringLiteral("data");
    ExportTo(*m_dataSet, form, fileName, table, m_status->StepProgress().get());
}

void DataSetWindow::UndoStep(bool undo)
{
    // The view's work reads the rows, so they must not change under it. Completing the edit first
    // records a changed pending row as its own step, and undo then takes back that edit.
    if (m_rowView->IsWorking() || !CompleteEditing())
        return;
    if (undo)
        m_undo->undo();
    else
        m_undo->redo();
}

bool DataSetWindow::IsEmpty() const
{
    // A loading window does not count as empty, so OpenFile will not put a second file into it.
    return !m_load && m_fileName.isEmpty() && !m_dataSet->Active();
}

bool DataSetWindow::IsLoading() const
{
    return m_load != nullptr;
}

bool DataSetWindow::HasUnsavedChanges() const
{
    // A row still being edited is not in the undo stack yet, so it has to be asked about
    // separately.
    const bool pending =
        m_dataSet->State() == TDataSetState::dsEdit || m_dataSet->State() == TDataSetState::dsInsert;
    return !m_undo->isClean() || (pending && m_dataSet->Modified());
}

void DataSetWindow::UpdateTitle()
{
    QString name = m_fileName.isEmpty() ? m_loadingFile : m_fileName;
    name = name.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(name).fileName();
    // Qt shows "[*]" as "*" while the window is modified, and as nothing otherwise.
    setWindowTitle(name + QStringLiteral("[*] \u2014 Structa"));
    setWindowModified(HasUnsavedChanges());
}

void DataSetWindow::UpdateStatus()
{
    if (!m_dataSet->Active()) {
        m_status->SetTexts(IsLoading() ? QStringLiteral("Loading\u2026") : QString(), QString(), QString());
        return;
    }
    const int rows = m_dataSet->RowCount();
    QString rowsText;
    if (m_rowView->IsFiltered()) {
        const int shown = m_dataSet->IsEmpty() ? 0 : m_dataSource->rowCount();
        // The L in the placeholders groups digits by locale, as in "12 of 3,400 rows" in English.
        rowsText = QStringLiteral("%L1 of %L2 rows").arg(shown).arg(rows);
    } else {
        rowsText = rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%L1 rows").arg(rows);
    }
    const int current = m_dataSet->RecNo();
    // With no current cell the first column is described. The check against FieldCount below
    // leaves the text empty when there is no such field.
    const int column = m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : 0;
    m_status->SetTexts(rowsText, current < 0 ? QStringLiteral("No row") : QStringLiteral("Row %L1").arg(current + 1),
                       column < m_dataSet->FieldCount() ? FieldDescription(m_dataSet->Fields(column)) : QString());
}

void DataSetWindow::closeEvent(QCloseEvent* event)
{
    if (m_rowView->IsWorking())
        m_rowView->Cancel(); // nothing of it is lost: the rows are as they were
    if (m_load) {
        m_load->Cancel(); // the window's end waits for the reader to stop
        event->accept();
        return;
    }
    // A refused value keeps the window open so that it can be corrected.
    if (!CompleteEditing()) {
        event->ignore();
        return;
    }
    if (!HasUnsavedChanges()) {
        event->accept();
        return;
    }
    const QString name = m_fileName.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(m_fileName).fileName();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Structa"),
                    QStringLiteral("Save the changes to \u201C%1\u201D before closing?").arg(name),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("SaveChangesBox"));
    // A file name may contain characters that look like markup; plain text shows them as they are.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        // Save returns false when the write fails or the Save As dialog is cancelled. The window
        // then stays, or the changes would be lost.
        if (Save())
            event->accept();
        else
            event->ignore();
        return;
    case QMessageBox::Discard:
        event->accept();
        return;
    default:
        event->ignore();
        return;
    }
}

// The reference is to the data source's own index or to m_allRows. A later call may rebuild the
// latter when the row count has changed, so callers should not keep it across changes.
const TRowIndex& DataSetWindow::ShownRows() const
{
    if (m_dataSource->IsShowingRows())
        return m_dataSource->ShownRows();
    const int rows = m_dataSet->Active() ? m_dataSet->RowCount() : 0;
    // Every row in stored order: only the count tells one such index from another.
    if (m_allRows.size() != static_cast<std::size_t>(rows))
        m_allRows = AllRows(rows);
    return m_allRows;
}

void DataSetWindow::GoToCell(int shownRow, int column)
{
    const QModelIndex cell = m_dataSource->index(shownRow, column);
    // A place outside the shown rows or columns yields an invalid index, and the current cell
    // stays where it is.
    if (!cell.isValid())
        return;
    m_grid->setCurrentIndex(cell);
    m_grid->scrollTo(cell);
}

void DataSetWindow::SortByColumn(int column, bool add)
{
    if (!m_dataSet->Active() || m_dataSet->IsEmpty() || column < 0 || column >= m_dataSet->FieldCount())
        return;
    // The view is checked first because completing an edit may post a row, which must not happen
    // while the view reads the rows.
    if (m_rowView->IsWorking() || !CompleteEditing())
        return;
    m_rowView->SortBy(column, add);
}

void DataSetWindow::ClearSort()
{
    if (CompleteEditing())
        m_rowView->ClearSort();
}

bool DataSetWindow::ApplyFilter()
{
    if (!m_dataSet->Active())
        return false;
    std::optional<std::vector<TCondition>> conditions = m_filterBar->Conditions(FieldsOf(*m_dataSet));
    // Done whether or not the entries could be read: it shows a new problem and also removes the
    // message of one since corrected.
    ShowFilterProblem();
    if (!conditions || m_rowView->IsWorking() || !CompleteEditing())
        return false;
    m_rowView->Filter(std::move(*conditions));
    return true;
}

void DataSetWindow::ClearFilter()
{
    // With every entry empty, ApplyFilter passes on no conditions, which brings all rows back.
    m_filterBar->Clear();
    ShowFilterProblem();
    ApplyFilter();
}

void DataSetWindow::CheckFilterEntry(int column)
{
    if (!m_dataSet->Active())
        return;
    // Checks only the entry just edited and filters nothing; the rows change when ApplyFilter
    // runs.
    m_filterBar->Check(column, FieldsOf(*m_dataSet));
    ShowFilterProblem();
}

void DataSetWindow::ShowFilterProblem()
{
    // The first entry that cannot be read speaks for all of them.
    m_status->SetMessage(m_filterBar->FirstProblem());
}

bool DataSetWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Which keys were held at a click on a title; the header's signal does not say.
    if (watched == m_grid->horizontalHeader()->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease))
        m_titleClickModifiers = static_cast<QMouseEvent*>(event)->modifiers();
    // The event is passed on and not consumed, so the header still sees the click.
    return QMainWindow::eventFilter(watched, event);
}
