#include "window/DataSetWindow.h"

#include "core/Errors.h"
#include "core/FieldType.h"
#include "core/SysUtils.h"
#include "dataset/ClientDataSet.h"
#include "dataset/StructureBuilder.h"
#include "engine/PacketRows.h"
#include "formats/CsvRows.h"
#include "formats/Dump.h"
#include "formats/Progress.h"
#include "model/DataSource.h"
#include "schema/CDSStringList.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/StructureProblem.h"
#include "window/DataSetHistory.h"
#include "window/FindBar.h"
#include "window/PacketFiles.h"
#include "window/PacketLoad.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUndoStack>

namespace {

const QString RecentKey = QStringLiteral("recentFiles");

// Create structure's notices and errors, without its pause or status line.
class SchemaBuild final : public TStructureObserver
{
public:
    void Problem(const TProblem& problem) override { AnswerStructureProblem(problem); }
};

void BuildFromSchema(TClientDataSet& dataSet, const QString& schemaFile)
{
    TCommentedStringList list;
    list.SetCommentMarker(SchemaCommentMarker());
    list.LoadFromFile(schemaFile);
    dataSet.Close();
    dataSet.FieldDefs().Clear();
    std::vector<TSchemaLine> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back({i + 1, list.Strings(i)});
    SchemaBuild build;
    BuildStructure(lines, dataSet, build);
}

// A long import or export on the bar of the status line; paints now and then
// while the step runs on this thread (input waits).
class BarProgress final : public TProgressSink
{
public:
    explicit BarProgress(QProgressBar* bar) : m_bar(bar) {}
    void Begin(const QString&, std::uint64_t total) override
    {
        m_total = total;
        m_bar->setValue(0);
        m_bar->show();
        m_clock.start();
    }
    void Advance(std::uint64_t done) override
    {
        // The CSV reader's second half reports from its own thread: only this thread paints.
        if (QThread::currentThread() != m_bar->thread() || m_clock.elapsed() < 100 || m_total == 0)
            return;
        m_clock.restart();
        m_bar->setValue(static_cast<int>(std::min<std::uint64_t>(done, m_total) * 1000 / m_total));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void End() override { m_bar->hide(); }

private:
    QProgressBar* m_bar;
    std::uint64_t m_total = 0;
    QElapsedTimer m_clock;
};

// Every problem of a refused import in one list, "LINE: reason".
void ShowImportProblems(QWidget* parent, const QString& fileName, const std::vector<TCsvProblem>& problems)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ImportProblems"));
    dialog.setWindowTitle(QStringLiteral("Structa"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("No rows of %1 were imported:").arg(fileName), &dialog);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    QStringList lines;
    for (const TCsvProblem& problem : problems)
        lines << (problem.Line > 0 ? QStringLiteral("%1: %2").arg(problem.Line).arg(problem.Reason) : problem.Reason);
    auto* list = new QPlainTextEdit(lines.join(u'\n'), &dialog);
    list->setObjectName(QStringLiteral("ProblemList"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(560, 320);
    dialog.exec();
}

QString FieldDescription(const TField& field)
{
    QString text = field.FieldName + QStringLiteral(": ") + FieldTypeName(field.DataType);
    if (field.Size > 0)
        text += QStringLiteral("(%1)").arg(field.Size);
    return text;
}

} // namespace

DataSetWindow::DataSetWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("DataSetWindow"));
    setAttribute(Qt::WA_DeleteOnClose);

    m_dataSet = new TClientDataSet(this);
    // Messages name the file in the title, not a component.
    m_dataSet->SetName(QString());
    m_dataSource = new TDataSource(m_dataSet, this);
    m_grid = new TDBGrid(this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->SetDataSource(m_dataSource);
    m_findBar = new FindBar(this, *m_dataSet, m_grid,
                            {[this] { return CompleteEditing(); }, [this]() -> const TRowIndex& { return ShownRows(); },
                             [this](int row, int column) { GoToCell(row, column); }});
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_grid, 1);
    column->addWidget(m_findBar);
    setCentralWidget(central);

    m_undo = new QUndoStack(this);
    m_history = new DataSetHistory(*m_dataSet, *m_undo, this);

    BuildMenus();
    BuildStatusBar();

    connect(m_undo, &QUndoStack::cleanChanged, this, &DataSetWindow::UpdateTitle);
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
    // The undo stack signals as it empties among the children QWidget deletes,
    // when this window is no longer whole.
    m_undo->disconnect(this);
}

void DataSetWindow::BuildMenus()
{
    auto add = [this](QMenu* menu, const QString& text, const QString& name, QKeySequence::StandardKey key,
                      auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        action->setShortcuts(key);
        // Some platforms bind nothing to these; the keys every Linux desktop uses then.
        if (action->shortcuts().isEmpty() && key == QKeySequence::SaveAs)
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
        if (action->shortcuts().isEmpty() && key == QKeySequence::Quit)
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        if (action->shortcuts().isEmpty() && key == QKeySequence::FindNext)
            action->setShortcut(QKeySequence(Qt::Key_F3));
        if (action->shortcuts().isEmpty() && key == QKeySequence::FindPrevious)
            action->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
        connect(action, &QAction::triggered, this, [slot] { RunHandler(slot); });
        return action;
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("&New from Schema\u2026"), QStringLiteral("actionNew"), QKeySequence::New,
        [this] { ChooseSchema(); });
    add(file, QStringLiteral("&Open\u2026"), QStringLiteral("actionOpen"), QKeySequence::Open,
        [this] { ChooseAndOpen(); });
    m_recentMenu = file->addMenu(QStringLiteral("Open &Recent"));
    m_recentMenu->setObjectName(QStringLiteral("menuRecent"));
    connect(m_recentMenu, &QMenu::aboutToShow, this, &DataSetWindow::FillRecentMenu);
    file->addSeparator();
    QAction* import = add(file, QStringLiteral("&Import CSV\u2026"), QStringLiteral("actionImportCsv"),
                          QKeySequence::UnknownKey, [this] { ChooseImport(); });
    QMenu* exportMenu = file->addMenu(QStringLiteral("&Export"));
    exportMenu->setObjectName(QStringLiteral("menuExport"));
    const std::pair<QString, TDumpForm> exports[] = {{QStringLiteral("Rows as &CSV\u2026"), TDumpForm::Csv},
                                                     {QStringLiteral("Rows as &SQL for SQLite\u2026"), TDumpForm::Sql},
                                                     {QStringLiteral("Structure as &Schema\u2026"), TDumpForm::Schema}};
    for (const auto& entry : exports) {
        const int form = int(entry.second);
        add(exportMenu, entry.first, QStringLiteral("actionExport%1").arg(form), QKeySequence::UnknownKey,
            [this, form] { ChooseExport(form); });
    }
    file->addSeparator();
    QAction* save = add(file, QStringLiteral("&Save"), QStringLiteral("actionSave"), QKeySequence::Save,
                        [this] { Save(); });
    QAction* saveAs = add(file, QStringLiteral("Save &As\u2026"), QStringLiteral("actionSaveAs"),
                          QKeySequence::SaveAs, [this] { AskSaveAs(); });
    file->addSeparator();
    add(file, QStringLiteral("&Close"), QStringLiteral("actionClose"), QKeySequence::Close, [this] { close(); });
    QAction* quit = add(file, QStringLiteral("&Quit"), QStringLiteral("actionQuit"), QKeySequence::Quit, [] {
        if (CloseAll())
            QApplication::closeAllWindows();
    });
    quit->setMenuRole(QAction::QuitRole);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* undo = add(edit, QStringLiteral("&Undo"), QStringLiteral("actionUndo"), QKeySequence::Undo,
                        [this] { UndoStep(true); });
    QAction* redo = add(edit, QStringLiteral("&Redo"), QStringLiteral("actionRedo"), QKeySequence::Redo,
                        [this] { UndoStep(false); });
    edit->addSeparator();
    add(edit, QStringLiteral("&Find\u2026"), QStringLiteral("actionFind"), QKeySequence::Find,
        [this] { m_findBar->Open(); });
    add(edit, QStringLiteral("Find &Next"), QStringLiteral("actionFindNext"), QKeySequence::FindNext,
        [this] { m_findBar->FindNext(false); });
    add(edit, QStringLiteral("Find Pre&vious"), QStringLiteral("actionFindPrevious"), QKeySequence::FindPrevious,
        [this] { m_findBar->FindNext(true); });

    // A pending row can be undone too: the step posts it first.
    auto updateUndo = [this, undo, redo] {
        const bool pending = m_dataSet->State() == TDataSetState::dsEdit ||
                             m_dataSet->State() == TDataSetState::dsInsert;
        undo->setEnabled(m_undo->canUndo() || (pending && m_dataSet->Modified()));
        undo->setText(m_undo->canUndo() ? QStringLiteral("&Undo %1").arg(m_undo->undoText())
                                        : QStringLiteral("&Undo"));
        redo->setEnabled(m_undo->canRedo());
        redo->setText(m_undo->canRedo() ? QStringLiteral("&Redo %1").arg(m_undo->redoText())
                                        : QStringLiteral("&Redo"));
    };
    connect(m_undo, &QUndoStack::indexChanged, this, updateUndo);
    connect(m_dataSet, &TClientDataSet::StateChanged, this, updateUndo);
    connect(m_dataSet, &TClientDataSet::RowChanged, this, updateUndo);
    updateUndo();

    auto updateSave = [this, save, saveAs, import, exportMenu] {
        for (QAction* action : {save, saveAs, import, exportMenu->menuAction()})
            action->setEnabled(m_dataSet->Active());
    };
    connect(m_dataSet, &TClientDataSet::StructureChanged, this, updateSave);
    updateSave();
}

void DataSetWindow::BuildStatusBar()
{
    auto label = [this](const QString& name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        statusBar()->addWidget(l);
        return l;
    };
    m_rowsLabel = label(QStringLiteral("RowsLabel"));
    m_rowLabel = label(QStringLiteral("RowLabel"));
    m_fieldLabel = label(QStringLiteral("FieldLabel"));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("LoadProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setMaximumWidth(240);
    m_cancelLoad = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelLoad->setObjectName(QStringLiteral("CancelLoad"));
    statusBar()->addPermanentWidget(m_progress);
    statusBar()->addPermanentWidget(m_cancelLoad);
    m_progress->hide();
    m_cancelLoad->hide();
    connect(m_cancelLoad, &QPushButton::clicked, this, [this] {
        if (m_load)
            m_load->Cancel();
    });
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, &DataSetWindow::UpdateProgress);
}

QList<DataSetWindow*> DataSetWindow::Windows()
{
    QList<DataSetWindow*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<DataSetWindow*>(w); window && window->isVisible())
            windows << window;
    return windows;
}

bool DataSetWindow::CloseAll()
{
    for (DataSetWindow* window : Windows())
        if (!window->close())
            return false;
    return true;
}

DataSetWindow* DataSetWindow::OpenFile(const QString& fileName, DataSetWindow* into)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    const QString key = QFileInfo(path).canonicalFilePath();
    for (DataSetWindow* window : Windows()) {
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
        window->m_closeAfterFailedLoad = true;
    }
    window->show();
    window->Load(path);
    return window;
}

void DataSetWindow::Load(const QString& fileName)
{
    if (m_load)
        return;
    m_loadingFile = fileName;
    m_load = std::make_unique<PacketLoad>(fileName, m_dataSet->Name());
    connect(m_load.get(), &PacketLoad::Finished, this, &DataSetWindow::LoadFinished);
    m_progress->setValue(0);
    m_progress->show();
    m_cancelLoad->show();
    m_progressTimer->start();
    UpdateTitle();
    m_load->Start();
}

void DataSetWindow::UpdateProgress()
{
    if (!m_load)
        return;
    const qint64 total = m_load->BytesTotal();
    m_progress->setValue(total > 0 ? static_cast<int>(m_load->BytesRead() * 1000 / total) : 0);
}

void DataSetWindow::LoadFinished()
{
    // The reading thread has ended; its object goes once this call is over.
    PacketLoad* load = m_load.release();
    load->deleteLater();
    m_progressTimer->stop();
    m_progress->hide();
    m_cancelLoad->hide();
    const QString fileName = std::exchange(m_loadingFile, QString());
    std::unique_ptr<TPacketRows> rows = load->TakeRows();
    bool ok = false;
    if (rows) {
        RunHandler([&] {
            m_dataSet->LoadFromRows(*rows);
            ok = true;
        });
    } else if (!load->Cancelled()) {
        ShowErrorBox(QStringLiteral("Cannot open %1:\n%2").arg(QFileInfo(fileName).fileName(), load->Error()));
    }
    if (ok) {
        m_fileName = fileName;
        m_form = PacketFiles::FormOf(fileName).value_or(TDataPacketFormat::Binary);
        m_undo->clear();
        m_closeAfterFailedLoad = false;
        AddRecent(fileName);
    }
    UpdateTitle();
    UpdateStatus();
    emit Loaded(ok);
    if (!ok && m_closeAfterFailedLoad)
        close();
}

void DataSetWindow::NewFromSchema(const QString& schemaFile)
{
    BuildFromSchema(*m_dataSet, schemaFile);
    m_fileName.clear();
    m_form = TDataPacketFormat::Binary;
    m_undo->clear();
    UpdateTitle();
}

void DataSetWindow::ChooseSchema()
{
    QFileDialog dialog(this, QStringLiteral("New from Schema"), QString(),
                       QStringLiteral("Schema files (*.schema);;All files (*)"));
    dialog.setObjectName(QStringLiteral("SchemaDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const bool here = IsEmpty();
    DataSetWindow* window = here ? this : new DataSetWindow;
    window->show();
    try {
        window->NewFromSchema(dialog.selectedFiles().first());
    } catch (...) {
        if (!here)
            window->close();
        throw;
    }
}

void DataSetWindow::ChooseAndOpen()
{
    QFileDialog dialog(this, QStringLiteral("Open"), QString(),
                       QStringLiteral("Packets (*.cds *.xml);;All files (*)"));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!m_fileName.isEmpty())
        dialog.setDirectory(QFileInfo(m_fileName).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    OpenFile(dialog.selectedFiles().first(), this);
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
    QFileDialog dialog(this, QStringLiteral("Save As"));
    dialog.setObjectName(QStringLiteral("SaveAsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList filters = PacketFiles::NameFilters();
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.at(static_cast<int>(m_form)));
    dialog.setDefaultSuffix(PacketFiles::DefaultSuffix(m_form));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString& filter) {
        dialog.setDefaultSuffix(
            PacketFiles::DefaultSuffix(static_cast<TDataPacketFormat>(std::max<qsizetype>(filters.indexOf(filter), 0))));
    });
    if (!m_fileName.isEmpty())
        dialog.selectFile(m_fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const auto form = static_cast<TDataPacketFormat>(std::max<qsizetype>(filters.indexOf(dialog.selectedNameFilter()), 0));
    return SaveAs(dialog.selectedFiles().first(), form);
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
    m_fileName = fileName;
    // The dataset writes XML for a ".xml" name whatever was asked: the file says which form it got.
    m_form = PacketFiles::FormOf(fileName).value_or(form);
    m_undo->setClean();
    AddRecent(fileName);
    UpdateTitle();
    return true;
}

void DataSetWindow::ChooseImport()
{
    QFileDialog dialog(this, QStringLiteral("Import CSV"), QString(), QStringLiteral("CSV files (*.csv);;All files (*)"));
    dialog.setObjectName(QStringLiteral("ImportDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ImportCsv(dialog.selectedFiles().first());
}

void DataSetWindow::ImportCsv(const QString& csvFile)
{
    if (!CompleteEditing())
        return;
    QFile file(csvFile);
    if (!QFileInfo(csvFile).isFile() || !file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file %1").arg(csvFile));
    // Read into a dataset of the same fields first: all rows or none reach the window's.
    std::vector<TField> fields;
    for (int f = 0; f < m_dataSet->FieldCount(); ++f)
        fields.push_back(m_dataSet->Fields(f));
    TClientDataSet read;
    read.SetName(m_dataSet->Name());
    read.CreateDataSet(fields);
    BarProgress progress(m_progress);
    TCsvReadOptions options;
    options.Progress = &progress;
    const TCsvReadResult result = ReadCsvRows(file, read, options);
    if (!result.Problems.empty()) {
        ShowImportProblems(this, QFileInfo(csvFile).fileName(), result.Problems);
        return;
    }
    const int rows = read.RecordCount();
    m_undo->beginMacro(QStringLiteral("Import %L1 Rows").arg(rows));
    try {
        std::vector<TValue> values(fields.size());
        for (int r = 0; r < rows; ++r) {
            for (std::size_t f = 0; f < fields.size(); ++f)
                values[f] = read.Cell(r, static_cast<int>(f));
            m_dataSet->AppendRecord(values);
        }
    } catch (...) {
        m_undo->endMacro();
        m_undo->undo(); // all or nothing
        throw;
    }
    m_undo->endMacro();
}

void DataSetWindow::ChooseExport(int form)
{
    const auto dumpForm = static_cast<TDumpForm>(form);
    const QString filter = dumpForm == TDumpForm::Csv   ? QStringLiteral("CSV files (*.csv)")
                           : dumpForm == TDumpForm::Sql ? QStringLiteral("SQL scripts (*.sql)")
                                                        : QStringLiteral("Schema files (*.schema)");
    QFileDialog dialog(this, QStringLiteral("Export"), QString(), filter);
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(dumpForm == TDumpForm::Csv   ? QStringLiteral("csv")
                            : dumpForm == TDumpForm::Sql ? QStringLiteral("sql")
                                                         : QStringLiteral("schema"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        Export(form, dialog.selectedFiles().first());
}

void DataSetWindow::Export(int form, const QString& fileName)
{
    if (!CompleteEditing())
        return;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Cannot create file %1").arg(fileName));
    BarProgress progress(m_progress);
    QString table = QFileInfo(m_fileName).completeBaseName();
    if (table.isEmpty())
        table = QStringLiteral("data");
    DumpDataSet(*m_dataSet, static_cast<TDumpForm>(form), file, {table, 0, nullptr, &progress});
    if (!file.commit())
        throw EWriteError(QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
}

void DataSetWindow::UndoStep(bool undo)
{
    if (!CompleteEditing())
        return;
    if (undo)
        m_undo->undo();
    else
        m_undo->redo();
}

bool DataSetWindow::IsEmpty() const
{
    return !m_load && m_fileName.isEmpty() && !m_dataSet->Active();
}

bool DataSetWindow::IsLoading() const
{
    return m_load != nullptr;
}

bool DataSetWindow::HasUnsavedChanges() const
{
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
        m_rowsLabel->setText(IsLoading() ? QStringLiteral("Loading\u2026") : QString());
        m_rowLabel->clear();
        m_fieldLabel->clear();
        return;
    }
    const int rows = m_dataSet->RowCount();
    m_rowsLabel->setText(rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%L1 rows").arg(rows));
    const int current = m_dataSet->RecNo();
    m_rowLabel->setText(current < 0 ? QStringLiteral("No row") : QStringLiteral("Row %L1").arg(current + 1));
    const int column = m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : 0;
    m_fieldLabel->setText(column < m_dataSet->FieldCount() ? FieldDescription(m_dataSet->Fields(column)) : QString());
}

QStringList DataSetWindow::RecentFiles()
{
    return QSettings().value(RecentKey).toStringList();
}

void DataSetWindow::AddRecent(const QString& fileName)
{
    QStringList recent = RecentFiles();
    recent.removeAll(fileName);
    recent.prepend(fileName);
    while (recent.size() > RecentLimit)
        recent.removeLast();
    QSettings().setValue(RecentKey, recent);
}

void DataSetWindow::FillRecentMenu()
{
    m_recentMenu->clear();
    const QStringList recent = RecentFiles();
    for (const QString& fileName : recent) {
        QAction* action = m_recentMenu->addAction(QString(fileName).replace(u'&', QStringLiteral("&&")));
        connect(action, &QAction::triggered, this, [this, fileName] { RunHandler([&] { OpenFile(fileName, this); }); });
    }
    if (recent.isEmpty())
        m_recentMenu->addAction(QStringLiteral("No recent files"))->setEnabled(false);
    m_recentMenu->addSeparator();
    QAction* clear = m_recentMenu->addAction(QStringLiteral("&Clear List"));
    clear->setEnabled(!recent.isEmpty());
    connect(clear, &QAction::triggered, this, [] { QSettings().remove(RecentKey); });
}

void DataSetWindow::closeEvent(QCloseEvent* event)
{
    if (m_load) {
        m_load->Cancel(); // the window's end waits for the reader to stop
        event->accept();
        return;
    }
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
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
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

// The rows as shown: every row in stored order, until a sort or a filter
// gives the grid an order of its own.
const TRowIndex& DataSetWindow::ShownRows() const
{
    const int rows = m_dataSet->Active() ? m_dataSet->RowCount() : 0;
    if (m_shownRows.size() != static_cast<std::size_t>(rows))
        m_shownRows = AllRows(rows);
    return m_shownRows;
}

void DataSetWindow::GoToCell(int shownRow, int column)
{
    const QModelIndex cell = m_grid->model()->index(shownRow, column);
    if (!cell.isValid())
        return;
    m_grid->setCurrentIndex(cell);
    m_grid->scrollTo(cell);
}
