#pragma once

#include "model/DataSource.h"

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

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

protected slots:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class TDBGridDelegate;

    // Called by the delegate when the dataset refused the editor's value.
    void ValueRefused(QWidget* editor);
    void EditorOpened(QWidget* editor) { FEditor = editor; }
    // Puts the current cell on the dataset's current row.
    void SyncCurrentRow();
    void SizeColumns();
    // Commits and closes an open cell editor; false when its value was refused.
    bool FinishEditing();
    // Drops an untouched new row once the focus has left the grid for another
    // control of the same window.
    void OnFocusChanged(QWidget* old, QWidget* now);
    bool HandleKey(QKeyEvent* event);

    QPointer<TDataSource> FDataSource; // focus changes during teardown may outlive it
    TDBGridDelegate* FDelegate = nullptr;
    QPointer<QWidget> FEditor;
    // The editor whose value was just refused: it stays open.
    QPointer<QWidget> FRefusedEditor;
    int FRefusals = 0;
    // Inside our own move of the dataset's current row.
    bool FMoving = false;
};
