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
#include <QTimer>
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
        // A key that turns out to be another control's shortcut (Alt+S) reaches
        // the editor only as an override request: it is the user's next key all the same.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride ||
            event->type() == QEvent::FocusOut)
            emit EditorInput(static_cast<QWidget*>(object));
        // Alt with a character is an accelerator, never text, as the grid does not
        // start editing on it either: one that no button answers (none has the
        // letter, or the platform has not activated the window) types nothing.
        if (event->type() == QEvent::KeyPress && IsAccelerator(*static_cast<QKeyEvent*>(event)))
            return true;
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    static bool IsAccelerator(const QKeyEvent& key)
    {
        // Ctrl+Alt is how some keyboards write their third level (AltGr): text.
        const Qt::KeyboardModifiers modifiers = key.modifiers();
        return (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) && !key.text().isEmpty() &&
               key.text().front().isPrint();
    }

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
    connect(FDelegate, &TDBGridDelegate::EditorInput, this,
            [this](QWidget* editor) { Step({TEventKind::geEditorInput, editor}); });
    connect(FDelegate, &TDBGridDelegate::ValueRefused, this,
            [this](QWidget* editor) { Step({TEventKind::geValueRefused, editor}); });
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

// Every pair of state and event: a row a state, an entry an event in the
// order of TEventKind. gaNotInTable marks a pair that cannot happen (events
// about an editor never reach a state that holds none).
#define T(action, next) {TDBGrid::TAction::action, TDBGrid::TState::next}
#define X T(gaNotInTable, gsBrowsing)
// clang-format off
const TDBGrid::TTransition TDBGrid::Transitions[StateCount][EventCount] = {
    { // Browsing
        T(gaTakeEditor, gsEditing),   // editor opened
        X,                            // editor input
        X,                            // value refused
        X,                            // commit
        X,                            // close
        X,                            // editor gone
        T(gaMoveDataSet, gsMoving),   // cell chosen
        T(gaNone, gsBrowsing),        // current followed
        X,                            // move done
        T(gaDropNewRow, gsBrowsing),  // focus left
        X,                            // finish asked: no editor to finish
    },
    { // Editing
        T(gaTakeEditor, gsEditing),   // a new editor: the view let the old one go
        T(gaNone, gsEditing),
        T(gaNoteRefusal, gsRefused),
        T(gaNone, gsEditing),
        T(gaForgetEditor, gsBrowsing),
        T(gaForgetEditor, gsBrowsing),
        T(gaMoveDataSet, gsMoving),
        T(gaNone, gsEditing),
        X,
        T(gaDropNewRow, gsEditing),
        T(gaNone, gsEditing),
    },
    { // Refused: the user's next key, click away or command that needs the value
      // is a new try; the view's own commits and closes wait for it (leaving
      // commits twice in one go, focus out and then the cell change: the value
      // just refused is not tried again, nor by the click that the focus went
      // out for). A command is a try of its own: it may come with no key or
      // focus change reaching the editor first (a click on a button of a window
      // the platform had not activated yet).
        T(gaTakeEditor, gsEditing),
        T(gaNone, gsEditing),
        X,                            // its commits are held
        T(gaHold, gsRefused),
        T(gaHoldRefocus, gsRefused),
        T(gaForgetEditor, gsBrowsing),
        T(gaReselect, gsRefused),
        T(gaReselect, gsRefused),
        X,
        T(gaDropNewRow, gsRefused),
        T(gaRetry, gsEditing),
    },
    { // Moving: the view follows the dataset's steps
        X,
        X,
        X,
        X,
        X,
        T(gaForgetEditor, gsMoving),
        T(gaNone, gsMoving),
        T(gaNone, gsMoving),
        T(gaSettle, gsBrowsing),
        X,
        X,
    },
};
// clang-format on
#undef X
#undef T

bool TDBGrid::Step(const TEvent& event)
{
    switch (event.Kind) {
    case TEventKind::geEditorInput:
    case TEventKind::geValueRefused:
    case TEventKind::geCommit:
    case TEventKind::geClose:
    case TEventKind::geEditorGone:
    case TEventKind::geFinishAsked:
        if (!event.Editor || event.Editor != FEditor)
            return true;
        break;
    case TEventKind::geEditorOpened:
    case TEventKind::geCellChosen:
    case TEventKind::geCurrentFollowed:
    case TEventKind::geMoveDone:
    case TEventKind::geFocusLeft:
        break;
    }
    const TTransition& transition = Transitions[int(FState)][int(event.Kind)];
    Q_ASSERT_X(transition.Action != TAction::gaNotInTable, "TDBGrid::Step", "an event its state cannot meet");
    if (transition.Action == TAction::gaNotInTable)
        return true; // left as it was
    FState = transition.Next;
    switch (transition.Action) {
    case TAction::gaNone:
    case TAction::gaNotInTable:
        return true;
    case TAction::gaHold:
        return false;
    case TAction::gaHoldRefocus:
        FEditor->setFocus();
        return false;
    case TAction::gaTakeEditor:
        // A replaced editor was let go by the view (a reset) and dies later.
        ForgetEditor();
        FEditor = event.Editor;
        FEditorCell = event.Cell;
        connect(FEditor, &QObject::destroyed, this, &TDBGrid::EditorDestroyed);
        return true;
    case TAction::gaForgetEditor:
        ForgetEditor();
        return true;
    case TAction::gaMoveDataSet:
        MoveDataSet(event.Cell);
        return true;
    case TAction::gaSettle:
        FState = FEditor ? TState::gsEditing : TState::gsBrowsing;
        return true;
    case TAction::gaNoteRefusal:
        FRefusedThisTurn = true;
        QTimer::singleShot(0, this, [this] { FRefusedThisTurn = false; });
        return true;
    case TAction::gaRetry:
        if (FRefusedThisTurn)
            FState = TState::gsRefused;
        return true;
    case TAction::gaReselect:
        Reselect(event.Cell);
        return true;
    case TAction::gaDropNewRow:
        RunHandler([this] {
            if (IsUntouchedNewRow(*FDataSource->DataSet()))
                FDataSource->DataSet()->Cancel();
        });
        return true;
    }
    return true;
}

void TDBGrid::MoveDataSet(const QModelIndex& cell)
{
    RunHandler([&] { FDataSource->MoveTo(cell); });
    Step({TEventKind::geMoveDone});
    SyncCurrentRow();
}

void TDBGrid::Reselect(const QModelIndex& current)
{
    // The editor stays, and so must its cell; the view is still inside its own move.
    if (current == FEditorCell)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, back = FEditorCell] {
            if (back.isValid())
                selectionModel()->setCurrentIndex(back, QItemSelectionModel::ClearAndSelect);
            if (FEditor)
                FEditor->setFocus();
        },
        Qt::QueuedConnection);
}

void TDBGrid::DelegateEditorOpened(QWidget* editor, const QModelIndex& index)
{
    Step({TEventKind::geEditorOpened, editor, index});
}

void TDBGrid::EditorDestroyed(QObject* editor)
{
    if (editor == FEditor)
        Step({TEventKind::geEditorGone, FEditor});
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
    const int row = dataSet->IsEmpty() ? 0 : FDataSource->ShownRowOf(dataSet->RecNo());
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
    if (!FDataSource)
        return;
    // The view's own reaction to rows coming and going is not a move of the
    // user's: the dataset has already chosen its current row.
    const bool chosen = current.isValid() && !FDataSource->IsChangingRows();
    Step({chosen ? TEventKind::geCellChosen : TEventKind::geCurrentFollowed, nullptr, current});
}

void TDBGrid::commitData(QWidget* editor)
{
    if (Step({TEventKind::geCommit, editor}))
        QTableView::commitData(editor);
}

void TDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (Step({TEventKind::geClose, editor}))
        QTableView::closeEditor(editor, hint);
}

bool TDBGrid::FinishEditing()
{
    if (state() != EditingState || !FEditor)
        return true;
    const QPointer<QWidget> editor = FEditor;
    Step({TEventKind::geFinishAsked, editor});
    commitData(editor);
    if (editor)
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    return FState != TState::gsRefused;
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
    // Judge by where the focus is now: a refused value may already have pulled
    // it back. A question or error box of our own is another window: the row it
    // is about stays.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == this || isAncestorOf(focus) || focus->window() != window())
        return;
    Step({TEventKind::geFocusLeft});
}

#include "DBGrid.moc"
