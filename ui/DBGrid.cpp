#include "ui/DBGrid.h"

#include "dataset/ClientDataSet.h"
#include "model/DataSource.h"
#include "store/FieldKind.h"
#include "ui/Application.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <algorithm>

// Edits cells as typed text; the dataset checks and converts it. It reports
// what became of the editor and its value; the grid decides what follows.
class TDBGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TDBGridDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override
    {
        // Opening the editor is the moment the dataset enters edit state, so the
        // indicator shows it while the user types.
        bool started = false;
        RunHandler([&] {
            FGrid->DataSource()->BeginEdit(index);
            started = true;
        });
        if (!started)
            return nullptr;
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        emit EditorOpened(editor, index);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        const QString text = static_cast<QLineEdit*>(editor)->text();
        // An unchanged cell is not written: a new row left alone stays untouched.
        if (text == index.data(Qt::EditRole).toString())
            return;
        bool stored = false;
        RunHandler([&] {
            FGrid->DataSource()->SetCellText(index, text);
            stored = true;
        });
        if (!stored)
            emit ValueRefused(editor);
    }

signals:
    void EditorOpened(QWidget* editor, const QModelIndex& index) const;
    // A key in the editor, or the focus leaving it within its window.
    void EditorInput(QWidget* editor);
    // The error box has told why.
    void ValueRefused(QWidget* editor) const;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Another window taking the focus (our own error box, a question, another
        // program) neither commits nor closes the editor.
        if (event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason)
            return false;
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::FocusOut)
            emit EditorInput(static_cast<QWidget*>(object));
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TDBGrid* FGrid;
};

namespace {

// The indicator column: a narrow vertical header that draws the row marker
// the data source gives, and moves the current row when clicked.
class TDBGridIndicator : public QHeaderView
{
public:
    explicit TDBGridIndicator(TDBGrid* grid) : QHeaderView(Qt::Vertical, grid), FGrid(grid)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
        setSectionResizeMode(QHeaderView::Fixed);
        setFixedWidth(TDBGrid::IndicatorWidth);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        const QString mark = model() ? model()->headerData(logicalIndex, Qt::Vertical).toString() : QString();
        if (mark.isEmpty())
            return;
        painter->save();
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->drawText(rect, Qt::AlignCenter, mark);
        painter->restore();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const int row = logicalIndexAt(event->position().toPoint());
        if (event->button() != Qt::LeftButton || row < 0 || !FGrid->model())
            return;
        FGrid->setFocus(Qt::MouseFocusReason);
        FGrid->setCurrentIndex(FGrid->model()->index(row, std::max(FGrid->currentIndex().column(), 0)));
    }

private:
    TDBGrid* FGrid;
};

bool IsPending(const TClientDataSet& dataSet)
{
    return dataSet.State() == TDataSetState::dsEdit || dataSet.State() == TDataSetState::dsInsert;
}

bool IsUntouchedNewRow(const TClientDataSet& dataSet)
{
    return dataSet.State() == TDataSetState::dsInsert && !dataSet.Modified();
}

} // namespace

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent)
{
    auto* indicator = new TDBGridIndicator(this);
    const int rowHeight = fontMetrics().height() + 6;
    indicator->setMinimumSectionSize(rowHeight);
    indicator->setDefaultSectionSize(rowHeight);
    setVerticalHeader(indicator);

    QHeaderView* titles = horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    FDelegate = new TDBGridDelegate(this);
    setItemDelegate(FDelegate);
    connect(FDelegate, &TDBGridDelegate::EditorOpened, this, &TDBGrid::DelegateEditorOpened);
    connect(FDelegate, &TDBGridDelegate::EditorInput, this, [this] { Step(TEvent::geEditorInput); });
    connect(FDelegate, &TDBGridDelegate::ValueRefused, this, [this] { Step(TEvent::geValueRefused); });
    setEditTriggers(AnyKeyPressed | DoubleClicked | EditKeyPressed);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);

    connect(qApp, &QApplication::focusChanged, this, &TDBGrid::OnFocusChanged);
}

TDBGrid::~TDBGrid()
{
    // The delegate and the editor die with the viewport, after this part of
    // the grid: nothing of theirs may reach it then.
    disconnect(FDelegate, nullptr, this, nullptr);
    ForgetEditor();
}

// Every transition of the grid's editing:
//   Browsing --editor opened--> Editing --value refused--> Refused
//   Refused --key in the editor, focus leaving it--> Editing
//   Editing --close--> Browsing; Refused holds back the view's commits and closes
//   Editing, Refused --editor gone--> Browsing
//   Browsing, Editing --cell chosen--> Moving --move done--> Editing or Browsing
bool TDBGrid::Step(TEvent event)
{
    switch (event) {
    case TEvent::geEditorOpened:
        FState = TState::gsEditing;
        return true;
    case TEvent::geEditorInput: // the user's next try at the value
        if (FState == TState::gsRefused)
            FState = TState::gsEditing;
        return true;
    case TEvent::geValueRefused:
        FState = TState::gsRefused;
        return true;
    case TEvent::geCommit:
        // Leaving the editor commits twice in one go (focus out, then the cell
        // change): the value just refused is not tried, nor its box shown, again.
        return FState != TState::gsRefused;
    case TEvent::geClose:
        if (FState == TState::gsRefused)
            return false; // the editor stays to be corrected
        FState = TState::gsBrowsing;
        return true;
    case TEvent::geEditorGone:
        if (FState == TState::gsEditing || FState == TState::gsRefused)
            FState = TState::gsBrowsing;
        return true;
    case TEvent::geCellChosen:
        // While refused, the cell goes back to the editor; while moving, the
        // view is following the dataset's own steps.
        if (FState == TState::gsRefused || FState == TState::gsMoving)
            return false;
        FState = TState::gsMoving;
        return true;
    case TEvent::geMoveDone:
        FState = FEditor ? TState::gsEditing : TState::gsBrowsing;
        return true;
    }
    return false;
}

void TDBGrid::DelegateEditorOpened(QWidget* editor, const QModelIndex& index)
{
    FEditor = editor;
    FEditorCell = index;
    connect(editor, &QObject::destroyed, this, &TDBGrid::EditorDestroyed);
    Step(TEvent::geEditorOpened);
}

void TDBGrid::EditorDestroyed(QObject* editor)
{
    if (editor != FEditor)
        return;
    ForgetEditor();
    Step(TEvent::geEditorGone);
}

void TDBGrid::ForgetEditor()
{
    if (FEditor)
        disconnect(FEditor, &QObject::destroyed, this, &TDBGrid::EditorDestroyed);
    FEditor = nullptr;
    FEditorCell = QPersistentModelIndex();
}

void TDBGrid::SetDataSource(TDataSource* dataSource)
{
    if (FDataSource) {
        disconnect(FDataSource.data(), nullptr, this, nullptr);
        disconnect(FDataSource->DataSet(), nullptr, this, nullptr);
    }
    QItemSelectionModel* oldSelection = selectionModel();
    FDataSource = dataSource;
    setModel(dataSource);
    delete oldSelection;
    if (!dataSource)
        return;
    // Connected after the view's own handlers, so these run once the view has
    // taken the change in.
    connect(dataSource, &QAbstractItemModel::modelReset, this, [this] {
        SizeColumns();
        SyncCurrentRow();
    });
    connect(dataSource, &QAbstractItemModel::rowsInserted, this, &TDBGrid::SyncCurrentRow);
    connect(dataSource, &QAbstractItemModel::rowsRemoved, this, &TDBGrid::SyncCurrentRow);
    connect(dataSource->DataSet(), &TClientDataSet::CurrentChanged, this, &TDBGrid::SyncCurrentRow);
    SizeColumns();
    SyncCurrentRow();
}

int TDBGrid::DefaultColumnWidth(const TField& field) const
{
    const int margin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 6;
    const int values = fontMetrics().horizontalAdvance(QString(FieldKind(field.DataType).DisplayChars(field), u'0')) + margin;
    const QHeaderView* titles = horizontalHeader();
    const int title = titles->fontMetrics().horizontalAdvance(field.FieldName) +
                      2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, titles) + 6;
    return std::max(values, title);
}

void TDBGrid::SizeColumns()
{
    const TClientDataSet* dataSet = FDataSource->DataSet();
    if (!dataSet->Active())
        return;
    QHeaderView* titles = horizontalHeader();
    const int count = std::min(dataSet->FieldCount(), titles->count());
    for (int i = 0; i < count; ++i)
        titles->resizeSection(i, DefaultColumnWidth(dataSet->Fields(i)));
}

void TDBGrid::SyncCurrentRow()
{
    if (!FDataSource || FState == TState::gsMoving)
        return;
    const TClientDataSet* dataSet = FDataSource->DataSet();
    if (!dataSet->Active()) {
        selectionModel()->clear(); // closed: no current cell
        return;
    }
    const int row = dataSet->IsEmpty() ? 0 : dataSet->RecNo();
    if (row < 0 || row >= FDataSource->rowCount())
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    const int column =
        std::clamp(current.isValid() ? current.column() : 0, 0, FDataSource->columnCount() - 1);
    selectionModel()->setCurrentIndex(FDataSource->index(row, column), QItemSelectionModel::ClearAndSelect);
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous); // commits and closes an editor open at previous
    if (FState == TState::gsRefused) {
        // The editor stays, and so must its cell.
        if (current != FEditorCell) {
            const QPersistentModelIndex back = FEditorCell;
            QMetaObject::invokeMethod(
                this,
                [this, back] {
                    if (back.isValid())
                        selectionModel()->setCurrentIndex(back, QItemSelectionModel::ClearAndSelect);
                    if (FEditor)
                        FEditor->setFocus();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // The view's own reaction to rows coming and going is not a move of the
    // user's: the dataset has already chosen its current row.
    if (!FDataSource || !current.isValid() || FDataSource->IsChangingRows() || !Step(TEvent::geCellChosen))
        return;
    RunHandler([&] { FDataSource->MoveTo(current); });
    Step(TEvent::geMoveDone);
    SyncCurrentRow();
}

void TDBGrid::commitData(QWidget* editor)
{
    if (editor && editor == FEditor && !Step(TEvent::geCommit))
        return;
    QTableView::commitData(editor);
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor && editor == FEditor) {
        if (!Step(TEvent::geClose)) {
            editor->setFocus();
            return;
        }
        ForgetEditor();
    }
    QTableView::closeEditor(editor, hint);
}

bool TDBGrid::FinishEditing()
{
    if (state() != EditingState || !FEditor)
        return true;
    QWidget* editor = FEditor;
    commitData(editor);
    if (FState == TState::gsRefused) {
        editor->setFocus();
        return false;
    }
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

bool TDBGrid::HandleKey(QKeyEvent* event)
{
    if (!FDataSource || !FDataSource->DataSet()->Active())
        return false;
    TClientDataSet& dataSet = *FDataSource->DataSet();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Insert:
        if (modifiers != Qt::NoModifier)
            return false;
        if (FinishEditing())
            dataSet.Insert();
        return true;
    case Qt::Key_Down:
        if (modifiers != Qt::NoModifier || currentIndex().row() != FDataSource->rowCount() - 1)
            return false;
        if (FinishEditing() && !IsUntouchedNewRow(dataSet))
            dataSet.Append();
        return true;
    case Qt::Key_Delete:
        if (modifiers != Qt::ControlModifier)
            return false;
        if (!dataSet.IsEmpty() && FinishEditing() && AskConfirmation(QStringLiteral("Delete record?")))
            dataSet.Delete();
        return true;
    case Qt::Key_Escape:
        // An open editor takes its own Esc; here it drops the row's changes.
        if (modifiers != Qt::NoModifier || !IsPending(dataSet))
            return false;
        dataSet.Cancel();
        return true;
    default:
        return false;
    }
}

void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    bool handled = true; // a raised error ends the key's work
    RunHandler([&] { handled = HandleKey(event); });
    if (handled) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TDBGrid::OnFocusChanged(QWidget* old, QWidget* now)
{
    if (!FDataSource || !old || !now || (old != this && !isAncestorOf(old)))
        return;
    // Judge by where the focus is now: a refused value may already have pulled it back.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == this || isAncestorOf(focus) || focus->window() != window())
        return;
    TClientDataSet& dataSet = *FDataSource->DataSet();
    RunHandler([&] {
        if (IsUntouchedNewRow(dataSet))
            dataSet.Cancel();
    });
}

#include "DBGrid.moc"
