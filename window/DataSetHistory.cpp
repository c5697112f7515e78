/*
 * Builds undo commands by comparing a dataset before and after each change it signals. A copy of
 * the current posted row (m_row, m_rowNo) is the "before" side. When the dataset returns to
 * dsBrowse or a row goes, the handlers compare against that copy, or hand it over, and push a
 * command. Undo and redo come back through SetCells, InsertRow and RemoveRow, which all run inside
 * Replay so that the signals they cause record nothing. Remember must renew the copy after each
 * change, or the next comparison would start from old values.
 */
#include "window/DataSetHistory.h"

#include <QUndoCommand>
#include <QUndoStack>

namespace {

// Rows count from 0 in the code and from 1 in the menu text: row 0 gives "Edit Row 1".
QString RowText(int row)
{
    return QString::number(row + 1);
}

// A command whose change has already happened when it is pushed: the first
// redo, which QUndoStack::push calls, has nothing to do.
class DoneCommand : public QUndoCommand
{
public:
    DoneCommand(DataSetHistory& history, const QString& text) : QUndoCommand(text), m_history(history) {}
    void undo() override { Undo(m_history); }
    void redo() override
    {
        if (m_first) {
            m_first = false;
            return;
        }
        Redo(m_history);
    }

protected:
    virtual void Undo(DataSetHistory& history) = 0;
    virtual void Redo(DataSetHistory& history) = 0;

private:
    // Not owned: the history has to be alive whenever the stack runs a command.
    DataSetHistory& m_history;
    bool m_first = true;
};

// The three lists run in parallel: m_before[i] and m_after[i] belong to field m_fields[i]. Undo
// and redo differ only in which list of values they write.
class CellsCommand final : public DoneCommand
{
public:
    CellsCommand(DataSetHistory& history, int row, std::vector<int> fields, std::vector<TValue> before,
                 std::vector<TValue> after)
        : DoneCommand(history, QStringLiteral("Edit Row %1").arg(RowText(row))), m_row(row),
          m_fields(std::move(fields)), m_before(std::move(before)), m_after(std::move(after))
    {
    }

protected:
    void Undo(DataSetHistory& history) override { history.SetCells(m_row, m_fields, m_before); }
    void Redo(DataSetHistory& history) override { history.SetCells(m_row, m_fields, m_after); }

private:
    int m_row;
    std::vector<int> m_fields;
    std::vector<TValue> m_before;
    std::vector<TValue> m_after;
};

// Serves both directions, since undoing an insertion is a removal and undoing a removal is an
// insertion. The values are kept in either case, because one of the two steps has to build the row
// again.
class RowCommand final : public DoneCommand
{
public:
    RowCommand(DataSetHistory& history, int row, std::vector<TValue> values, bool inserted, int place)
        : DoneCommand(history, (inserted ? QStringLiteral("Insert Row %1") : QStringLiteral("Delete Row %1"))
                                   .arg(RowText(row))),
          m_row(row), m_values(std::move(values)), m_inserted(inserted), m_place(place)
    {
    }

protected:
    void Undo(DataSetHistory& history) override { m_inserted ? Remove(history) : Insert(history); }
    void Redo(DataSetHistory& history) override { m_inserted ? Insert(history) : Remove(history); }

private:
    void Insert(DataSetHistory& history) { history.InsertRow(m_row, m_values, m_place); }
    void Remove(DataSetHistory& history) { history.RemoveRow(m_row); }

    int m_row;
    std::vector<TValue> m_values;
    bool m_inserted;
    int m_place; // where the row showed in a view of the rows
};

} // namespace

DataSetHistory::DataSetHistory(TClientDataSet& dataSet, QUndoStack& stack, QObject* parent)
    : QObject(parent), m_dataSet(dataSet), m_stack(stack)
{
    connect(&dataSet, &TClientDataSet::StructureChanged, this, &DataSetHistory::OnStructureChanged);
    connect(&dataSet, &TClientDataSet::StateChanged, this, &DataSetHistory::OnStateChanged);
    connect(&dataSet, &TClientDataSet::RowInserted, this, &DataSetHistory::OnRowInserted);
    // The handler must run while the row still exists; a queued call would come after the removal,
    // when its place can no longer be asked for.
    connect(&dataSet, &TClientDataSet::RowAboutToBeRemoved, this, &DataSetHistory::OnRowAboutToBeRemoved,
            Qt::DirectConnection);
    connect(&dataSet, &TClientDataSet::RowRemoved, this, &DataSetHistory::OnRowRemoved);
    connect(&dataSet, &TClientDataSet::CurrentChanged, this, &DataSetHistory::OnCurrentChanged);
    m_state = dataSet.State();
    Remember();
}

std::vector<TValue> DataSetHistory::PostedRow(int row) const
{
    std::vector<TValue> values(static_cast<std::size_t>(m_dataSet.FieldCount()));
    for (int f = 0; f < m_dataSet.FieldCount(); ++f)
        values[static_cast<std::size_t>(f)] = m_dataSet.Cell(row, f);
    return values;
}

void DataSetHistory::Remember()
{
    // Only a posted row is worth a copy: while a row is pending the copy is the one taken before.
    if (m_dataSet.State() != TDataSetState::dsBrowse || m_dataSet.RecNo() < 0) {
        // In dsEdit or dsInsert the old copy stays, since OnStateChanged still needs it for its
        // comparison. It is dropped only when the dataset is closed or has no rows left.
        if (m_dataSet.State() == TDataSetState::dsInactive || m_dataSet.IsEmpty()) {
            m_row.clear();
            m_rowNo = -1;
        }
        return;
    }
    m_rowNo = m_dataSet.RecNo();
    m_row = PostedRow(m_rowNo);
}

void DataSetHistory::OnStructureChanged()
{
    m_stack.clear();
    m_state = m_dataSet.State();
    m_insertRow = -1;
    Remember();
}

void DataSetHistory::OnStateChanged(TDataSetState state)
{
    // The handler needs both ends of the transition: dsEdit to dsBrowse may be an edit, dsInsert
    // to dsBrowse may be a new row.
    const TDataSetState previous = m_state;
    m_state = state;
    if (m_replaying)
        return;
    if (state == TDataSetState::dsInsert) {
        // Nothing is pushed yet. Only the number of the pending row is noted; its values are read
        // once the dataset is back in dsBrowse.
        m_insertRow = m_dataSet.RecNo();
        m_insertDropped = false;
        return;
    }
    if (state != TDataSetState::dsBrowse)
        return;
    if (previous == TDataSetState::dsEdit && m_rowNo >= 0 && m_rowNo < m_dataSet.RowCount()) {
        // Posted or cancelled: only the cells that differ now were changed.
        std::vector<TValue> now = PostedRow(m_rowNo);
        std::vector<int> fields;
        std::vector<TValue> before;
        std::vector<TValue> after;
        for (std::size_t f = 0; f < now.size() && f < m_row.size(); ++f)
            if (!(now[f] == m_row[f])) {
                // Example: a copy of {7, 2, 9} against {7, 5, 9} now gives fields {1}, before {2},
                // after {5}. The old value is moved out of m_row, which Remember below then fills
                // anew.
                fields.push_back(static_cast<int>(f));
                before.push_back(std::move(m_row[f]));
                after.push_back(now[f]);
            }
        // A cancelled edit, or a post that changed no value, leaves the list empty and makes no
        // undo step.
        if (!fields.empty())
            m_stack.push(new CellsCommand(*this, m_rowNo, std::move(fields), std::move(before), std::move(after)));
    } else if (previous == TDataSetState::dsInsert && !m_insertDropped && m_insertRow >= 0 &&
               m_insertRow < m_dataSet.RowCount()) {
        // The values are read after the post, so the command holds the row as the dataset accepted
        // it.
        m_stack.push(new RowCommand(*this, m_insertRow, PostedRow(m_insertRow), true, PlaceOf(m_insertRow)));
    }
    m_insertRow = -1;
    Remember();
}

void DataSetHistory::OnRowInserted(int row)
{
    // A whole row appended in browse state (AppendRecord); a new pending row comes with dsInsert.
    if (m_replaying || m_dataSet.State() != TDataSetState::dsBrowse)
        return;
    m_stack.push(new RowCommand(*this, row, PostedRow(row), true, PlaceOf(row)));
}

void DataSetHistory::SetPlaces(std::function<int(int)> placeOf, std::function<void(int)> placeNext)
{
    m_placeOf = std::move(placeOf);
    m_placeNext = std::move(placeNext);
}

int DataSetHistory::PlaceOf(int row) const
{
    // Without a view to ask, -1 stands for "no place", and InsertRow then skips m_placeNext.
    return m_placeOf ? m_placeOf(row) : -1;
}

void DataSetHistory::OnRowAboutToBeRemoved(int row)
{
    // Its place is known only while it is there.
    m_removedPlace = PlaceOf(row);
}

void DataSetHistory::OnRowRemoved(int row)
{
    if (m_replaying)
        return;
    // m_state is the last state signalled, so it still says dsInsert when a pending row is dropped
    // before the dataset reports dsBrowse.
    if (m_state == TDataSetState::dsInsert) {
        m_insertDropped = true; // a new row cancelled: nothing was posted
        return;
    }
    // The copy can serve as the deleted row's values only if it was taken from that very row.
    if (row == m_rowNo && !m_row.empty()) {
        m_stack.push(new RowCommand(*this, row, std::move(m_row), false, m_removedPlace));
        m_row.clear();
        m_rowNo = -1;
    } else {
        // A row deleted that was never seen current: its values are gone, and
        // every older command may name rows that moved.
        m_stack.clear();
    }
}

void DataSetHistory::OnCurrentChanged(int)
{
    // Moving to another row copies it before an edit can begin there.
    if (!m_replaying)
        Remember();
}

// Runs steps with recording switched off. The handlers skip their work meanwhile, so the state and
// the row copy are taken afresh at the end.
template <class F> void DataSetHistory::Replay(F&& steps)
{
    m_replaying = true;
    try {
        m_dataSet.CheckBrowseMode();
        steps();
    } catch (...) {
        // The flag must fall on failure too, or no later change would be recorded. The exception
        // goes on to whoever asked for the undo or redo.
        m_replaying = false;
        m_state = m_dataSet.State();
        Remember();
        throw;
    }
    m_replaying = false;
    m_state = m_dataSet.State();
    Remember();
}

void DataSetHistory::SetCells(int row, const std::vector<int>& fields, const std::vector<TValue>& values)
{
    Replay([&] {
        m_dataSet.SetRecNo(row);
        m_dataSet.Edit();
        for (std::size_t i = 0; i < fields.size(); ++i)
            m_dataSet.SetValue(fields[i], values[i]);
        m_dataSet.Post();
    });
}

void DataSetHistory::InsertRow(int row, const std::vector<TValue>& values, int place)
{
    Replay([&] {
        // The place has to be announced before the insertion that uses it.
        if (m_placeNext && place >= 0)
            m_placeNext(place);
        // Insert puts the new row at the current row's position, so it cannot add one after the
        // last. With 5 records, row 2 goes in before the present row 2, while row 5 is appended.
        if (row >= m_dataSet.RecordCount()) {
            m_dataSet.Append();
        } else {
            m_dataSet.SetRecNo(row);
            m_dataSet.Insert();
        }
        for (std::size_t f = 0; f < values.size(); ++f)
            m_dataSet.SetValue(static_cast<int>(f), values[f]);
        m_dataSet.Post();
    });
}

void DataSetHistory::RemoveRow(int row)
{
    Replay([&] {
        // Delete acts on the current row, so the row is made current first.
        m_dataSet.SetRecNo(row);
        m_dataSet.Delete();
    });
}
