#pragma once

#include "model/DataSource.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

class TDBGridDelegate;
struct TField;

// The data-aware grid: title row, indicator column with the current-row and
// new-row markers, editing on typing, Insert, Down-append, Ctrl+Delete, Esc.
class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;
    void SetDataSource(TDataSource* dataSource);
    TDataSource* DataSource() const { return FDataSource; }

    // Width of the indicator column, in pixels.
    static constexpr int IndicatorWidth = 12;
    // Default width of a field's column: the field's display size (at most
    // 30 characters), never narrower than its title.
    int DefaultColumnWidth(const TField& field) const;
    // No jumping to a row by its first letters: typing edits, and a search
    // would read every row.
    void keyboardSearch(const QString&) override {}
    // Finishes an open cell editor as leaving its cell would: its text goes
    // into the field and is checked. False when the value is refused: the
    // editor stays, with its text and the focus.
    bool FinishEditing();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

protected slots:
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // Where the grid's editing stands. The dataset keeps its own state (browse,
    // edit, insert); this is what the grid does with the user's keys and clicks.
    enum class TState {
        gsBrowsing, // no cell editor open
        gsEditing,  // a cell editor is open
        gsRefused,  // the editor's value was refused: the editor and its cell stay,
                    // and the view's own commits and closes of it are held back
                    // until the user's next key in the editor, click away from it
                    // or command that needs its value
        gsMoving,   // the grid moves the dataset to the cell the user chose
    };
    static constexpr int StateCount = 4;
    static_assert(StateCount == int(TState::gsMoving) + 1);

    // What moves it. Events about an editor name it; one about an editor other
    // than the one held (a stale one the view is still letting go) is the
    // view's own business and bypasses the machine.
    enum class TEventKind {
        geEditorOpened,   // the dataset entered edit state and an editor opened at Cell
        geEditorInput,    // a key in the editor, or the focus leaving it for this window
        geValueRefused,   // the dataset refused the editor's value (the error box was shown)
        geCommit,         // the view asks for the editor's value to be stored
        geClose,          // the view asks for the editor to close
        geEditorGone,     // the view dropped the editor without closing it (a reset)
        geCellChosen,     // the user moved the current cell to Cell
        geCurrentFollowed, // the view moved or cleared its current cell with rows coming and going
        geMoveDone,       // the dataset has followed the chosen cell
        geFocusLeft,      // the focus left the grid for another control of this window
        geFinishAsked,    // a command of the user's needs the editor's value in its field (a save)
    };
    static constexpr int EventCount = 11;
    static_assert(EventCount == int(TEventKind::geFinishAsked) + 1);
    struct TEvent
    {
        TEventKind Kind;
        QWidget* Editor = nullptr;
        QPersistentModelIndex Cell = {};
    };

    // What a transition does besides moving the state.
    enum class TAction {
        gaNone,          // nothing; the view's request goes on
        gaNotInTable,    // a pair that cannot happen
        gaHold,          // the view's request is held back
        gaHoldRefocus,   // held back, and the editor keeps the focus
        gaTakeEditor,    // the editor and its cell are held; a replaced one is let go
        gaForgetEditor,  // the editor is let go; the view's request goes on
        gaMoveDataSet,   // the dataset follows the chosen cell, then geMoveDone
        gaSettle,        // to Editing while an editor is held, else Browsing
        gaNoteRefusal,   // the refusal is this turn's until the event loop turns again
        gaRetry,         // to Editing, unless the value was refused this same turn: the
                         // command's own press took the focus from the editor and tried it
        gaReselect,      // the current cell goes back to the refused editor's, queued
        gaDropNewRow,    // an untouched new row is dropped
    };
    struct TTransition
    {
        TAction Action;
        TState Next;
    };
    static const TTransition Transitions[StateCount][EventCount];

    // Moves FState for the event and runs its action; false when the view's
    // request is to be held back.
    bool Step(const TEvent& event);

    void DelegateEditorOpened(QWidget* editor, const QModelIndex& index);
    void EditorDestroyed(QObject* editor);
    void ForgetEditor();
    void MoveDataSet(const QModelIndex& cell);
    void Reselect(const QModelIndex& current);
    // Puts the current cell on the dataset's current row.
    void SyncCurrentRow();
    void SizeColumns();
    // Tells the machine when the focus has left the grid for another control
    // of the same window.
    void OnFocusChanged(QWidget* old, QWidget* now);
    bool HandleKey(QKeyEvent* event);

    QPointer<TDataSource> FDataSource; // focus changes during teardown may outlive it
    TDBGridDelegate* FDelegate = nullptr;
    TState FState = TState::gsBrowsing;
    // The open editor and its cell; the view may drop it without a close, so
    // its destruction is watched.
    QWidget* FEditor = nullptr;
    QPersistentModelIndex FEditorCell;
    bool FRefusedThisTurn = false;
};
