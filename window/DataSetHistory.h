#pragma once

#include "dataset/ClientDataSet.h"
#include "store/Value.h"

#include <QObject>
#include <functional>
#include <vector>

class QUndoStack;

// Turns every change a dataset posts into a command on an undo stack: a row's
// changed cells, a row inserted or appended (by the grid or AppendRecord), a
// row deleted. It learns them from the dataset's signals alone, keeping a copy
// of the current row so that a deleted row can come back. Each command holds
// only what its change touched: the changed cells, or the one row.
//
// A new structure (open, close, load) clears the stack: its commands would
// name rows that are gone.
class DataSetHistory : public QObject
{
    Q_OBJECT
public:
    DataSetHistory(TClientDataSet& dataSet, QUndoStack& stack, QObject* parent = nullptr);

    // Where rows show in a view of the rows (a sort, a filter), so that undo
    // puts a row back at its place: `placeOf` answers a row's place (-1 for
    // none), `placeNext` says where the next inserted row goes.
    void SetPlaces(std::function<int(int row)> placeOf, std::function<void(int place)> placeNext);

    // The commands' own steps on the dataset; nothing is recorded meanwhile.
    // Each completes a pending row first and leaves the changed row current.
    void SetCells(int row, const std::vector<int>& fields, const std::vector<TValue>& values);
    void InsertRow(int row, const std::vector<TValue>& values, int place = -1);
    void RemoveRow(int row);

private:
    void OnStructureChanged();
    void OnStateChanged(TDataSetState state);
    void OnRowAboutToBeRemoved(int row);
    void OnRowInserted(int row);
    void OnRowRemoved(int row);
    void OnCurrentChanged(int row);
    // Takes a copy of the current posted row.
    void Remember();
    std::vector<TValue> PostedRow(int row) const;
    int PlaceOf(int row) const;
    template <class F> void Replay(F&& steps);

    TClientDataSet& m_dataSet;
    QUndoStack& m_stack;
    TDataSetState m_state = TDataSetState::dsInactive;
    std::vector<TValue> m_row; // the current posted row, as last seen
    int m_rowNo = -1;
    int m_insertRow = -1;
    bool m_insertDropped = false;
    bool m_replaying = false;
    std::function<int(int)> m_placeOf;
    std::function<void(int)> m_placeNext;
    int m_removedPlace = -1;
};
