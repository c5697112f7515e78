/*
 * Presents a client dataset to Qt views as a flat table, with view rows mapped to dataset rows
 * either one to one or through a list of shown rows. A closed or empty dataset appears as a single
 * placeholder row. FRows and FColumns hold what the views have been told, so after construction
 * they change only between a begin and an end call of the model. Inserts and removals arrive as
 * pairs of dataset signals: the first half notes in FPending what was announced, and the second
 * half must finish exactly that. Edits go from setData down to the dataset, and their effects
 * return through the same signals.
 */
#include "model/DataSource.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "store/FieldKind.h"

#include <algorithm>
#include <utility>

namespace {

// Longest first memo line a cell shows; the rest is elided.
constexpr qsizetype MemoPreviewLength = 200;

// Cuts a memo to its first line for a cell. "a\r\nb" gives end 2, then 1 once the CR is dropped,
// so the result is "a" and an ellipsis. A single line of 200 characters is returned whole, while
// one of 201 keeps 200 and gets the ellipsis.
QString MemoPreview(const QString& text)
{
    qsizetype end = text.indexOf(u'\n');
    const bool moreLines = end >= 0;
    if (!moreLines)
        end = text.size();
    // The test for end > 0 matters for a text that begins with a line feed, where there is no
    // character before it to look at.
    if (end > 0 && text.at(end - 1) == u'\r')
        --end;
    if (end > MemoPreviewLength)
        return text.left(MemoPreviewLength) + QChar(0x2026);
    return moreLines ? text.left(end) + QChar(0x2026) : text;
}

} // namespace

// The dataset must not be null, since the counts are read from it at once. The counts and the
// indicator are taken before any signal is connected, so the first slot to run already has a true
// starting state to compare with.
TDataSource::TDataSource(TClientDataSet* dataSet, QObject* parent)
    : QAbstractTableModel(parent), FDataSet(dataSet)
{
    FRows = ExpectedRows();
    FColumns = ExpectedColumns();
    FIndicatorRow = IndicatorRow();
    FIndicatorMark = IndicatorMark();
    // Direct: the dataset must not change before the views have been told.
    constexpr auto direct = Qt::DirectConnection;
    connect(FDataSet, &TClientDataSet::StructureAboutToChange, this, &TDataSource::OnStructureAboutToChange,
            direct);
    connect(FDataSet, &TClientDataSet::StructureChanged, this, &TDataSource::OnStructureChanged, direct);
    connect(FDataSet, &TClientDataSet::RowAboutToBeInserted, this, &TDataSource::OnRowAboutToBeInserted, direct);
    connect(FDataSet, &TClientDataSet::RowInserted, this, &TDataSource::OnRowInserted, direct);
    connect(FDataSet, &TClientDataSet::RowInsertAbandoned, this, &TDataSource::OnRowInsertAbandoned, direct);
    connect(FDataSet, &TClientDataSet::RowAboutToBeRemoved, this, &TDataSource::OnRowAboutToBeRemoved, direct);
    connect(FDataSet, &TClientDataSet::RowRemoved, this, &TDataSource::OnRowRemoved, direct);
    connect(FDataSet, &TClientDataSet::RowChanged, this, &TDataSource::OnRowChanged);
    connect(FDataSet, &TClientDataSet::CurrentChanged, this, &TDataSource::OnIndicatorChanged);
    connect(FDataSet, &TClientDataSet::StateChanged, this, &TDataSource::OnIndicatorChanged);
}

// Tests against the announced counts, not the dataset's present ones, which can differ between the
// two halves of a change.
bool TDataSource::IsCell(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && index.row() < FRows && index.column() < FColumns;
}

int TDataSource::rowCount(const QModelIndex& parent) const
{
    // The table has no tree below it, so a valid parent has no rows.
    return parent.isValid() ? 0 : FRows;
}

int TDataSource::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FColumns;
}

// Works the count out afresh from the dataset. The result is 1 for the placeholder, but 0 when
// records exist and the list of shown rows is empty.
int TDataSource::ExpectedRows() const
{
    if (!FDataSet->Active() || FDataSet->IsEmpty())
        return 1;
    return FShowing ? static_cast<int>(FShown.size()) : FDataSet->RowCount();
}

int TDataSource::ExpectedColumns() const
{
    // At least one column remains even without fields, so the placeholder row has a cell to stand
    // in.
    return FDataSet->Active() ? std::max(1, FDataSet->FieldCount()) : 1;
}

bool TDataSource::IsPlaceholderRow(int row) const
{
    return row == 0 && (!FDataSet->Active() || FDataSet->IsEmpty());
}

// Turns a view row into a dataset row, or -1 when no record stands behind it: the placeholder, the
// ghost row, or a row out of range.
int TDataSource::DataSetRow(int row) const
{
    if (!FDataSet->Active())
        return -1;
    // The ghost row is a blank that exists only while an abandoned insert is being undone. With
    // the ghost at 2, view row 2 gives -1, view row 3 is looked up as 2, and rows 0 and 1 are
    // untouched.
    if (FGhostRow >= 0 && row >= FGhostRow) {
        if (row == FGhostRow)
            return -1;
        --row;
    }
    if (FShowing)
        return row >= 0 && static_cast<std::size_t>(row) < FShown.size() && !FDataSet->IsEmpty()
                   ? static_cast<int>(FShown[static_cast<std::size_t>(row)])
                   : -1;
    return row >= 0 && row < FDataSet->RowCount() ? row : -1;
}

// The inverse of DataSetRow, leaving the ghost row aside. Returns -1 for a record that is not in
// the list. The search is linear, so two cheap guesses come first; each is compared with the
// wanted row before use, which is why FLastFound may go stale when the list changes.
int TDataSource::ShownRowOf(int dataSetRow) const
{
    if (!FShowing || dataSetRow < 0)
        return dataSetRow;
    const auto wanted = static_cast<std::uint32_t>(dataSetRow);
    // The same row is asked for again and again (the current row, an edited one).
    if (FLastFound < FShown.size() && FShown[FLastFound] == wanted)
        return static_cast<int>(FLastFound);
    // Rows appended (an import) show last, and go again from there when undone.
    if (!FShown.empty() && FShown.back() == wanted)
        return static_cast<int>(FShown.size() - 1);
    const auto found = std::find(FShown.begin(), FShown.end(), wanted);
    if (found == FShown.end())
        return -1;
    FLastFound = static_cast<std::size_t>(found - FShown.begin());
    return static_cast<int>(FLastFound);
}

// The rows are dataset row numbers in the order to show them, and each must be below the dataset's
// row count. The counts and the indicator are renewed before endResetModel, because the views ask
// for them again as soon as it is called.
void TDataSource::ShowRows(std::vector<std::uint32_t> rows)
{
    beginResetModel();
    FShowing = true;
    FShown = std::move(rows);
    // A place noted for the next insert is a position in the former list and means nothing in the
    // new one.
    FPlaceNext = -1;
    FRows = ExpectedRows();
    FIndicatorRow = IndicatorRow();
    FIndicatorMark = IndicatorMark();
    endResetModel();
}

void TDataSource::ShowAllRows()
{
    beginResetModel();
    FShowing = false;
    FShown = {};
    FPlaceNext = -1;
    FRows = ExpectedRows();
    FIndicatorRow = IndicatorRow();
    FIndicatorMark = IndicatorMark();
    endResetModel();
}

void TDataSource::SetTitleMarks(const QStringList& marks)
{
    // Marks go by column and are appended to the field names in headerData. A list shorter than
    // the columns leaves the remaining titles plain.
    FTitleMarks = marks;
    emit headerDataChanged(Qt::Horizontal, 0, FColumns - 1);
}

QVariant TDataSource::data(const QModelIndex& index, int role) const
{
    if (!IsCell(index))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole)
        return {};
    const int column = index.column();
    if (!FDataSet->Active() || column >= FDataSet->FieldCount())
        return {};
    const TField& field = FDataSet->Fields(column);
    // Alignment depends on the field alone, so it is answered before the row is looked up and
    // holds for the placeholder row as well.
    if (role == Qt::TextAlignmentRole)
        return FieldKind(field.DataType).IsNumeric() ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    const int row = DataSetRow(index.row());
    if (row < 0)
        return QString();
    const QString text = FDataSet->CellText(row, column);
    // Only the display is shortened. An editor asking for the edit role gets the full memo text.
    return role == Qt::DisplayRole && field.IsMemo() ? MemoPreview(text) : text;
}

// Returns -1 when the dataset is closed or its current record is not among the shown rows, and 0
// for the placeholder of an empty dataset.
int TDataSource::IndicatorRow() const
{
    if (!FDataSet->Active())
        return -1;
    return FDataSet->IsEmpty() ? 0 : ShownRowOf(FDataSet->RecNo());
}

QVariant TDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= FColumns)
            return {};
        if (!FDataSet->Active() || section >= FDataSet->FieldCount())
            return QString();
        return section < FTitleMarks.size() ? FDataSet->Fields(section).FieldName + FTitleMarks.at(section)
                                            : FDataSet->Fields(section).FieldName;
    }
    // Asks for the present indicator row rather than the cached one, which serves
    // OnIndicatorChanged to detect a move.
    if (section < 0 || section >= FRows || section != IndicatorRow())
        return QString();
    return IndicatorMark();
}

QString TDataSource::IndicatorMark() const
{
    switch (FDataSet->State()) {
    case TDataSetState::dsEdit:
        return EditMark();
    case TDataSetState::dsInsert:
        return InsertMark();
    case TDataSetState::dsBrowse:
        return CurrentMark();
    case TDataSetState::dsInactive:
        break;
    }
    return QString();
}

bool TDataSource::IsEditableColumn(int column) const
{
    return FDataSet->Active() && column < FDataSet->FieldCount() && !FDataSet->Fields(column).IsMemo();
}

Qt::ItemFlags TDataSource::flags(const QModelIndex& index) const
{
    if (!IsCell(index))
        return Qt::NoItemFlags;
    if (!FDataSet->Active())
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren; // the closed look: nothing to select
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (IsEditableColumn(index.column()))
        result |= Qt::ItemIsEditable;
    return result;
}

// Turns a dataset error into a false result with its message kept in FLastError, since a view
// expects a bool here and not an exception. Each call clears the former message first, even one
// with another role.
bool TDataSource::setData(const QModelIndex& index, const QVariant& value, int role)
{
    FLastError.clear();
    if (role != Qt::EditRole)
        return false;
    try {
        SetCellText(index, value.toString());
        return true;
    } catch (const Exception& e) {
        FLastError = e.Message();
        return false;
    }
}

void TDataSource::MoveTo(const QModelIndex& index)
{
    if (!IsCell(index))
        throw EDatabaseError(QStringLiteral("Invalid cell"));
    // Staying on the current record returns before CheckBrowseMode, so moving between cells of a
    // row being edited does not complete its pending change.
    if (!FDataSet->Active() || FDataSet->IsEmpty() || DataSetRow(index.row()) == FDataSet->RecNo())
        return;
    // Completing the pending row may drop it (an untouched new row) and so move
    // the target up: follow it through the change.
    const QPersistentModelIndex target(index);
    // Suppose the target is view row 4 and an untouched new row at 2 is dropped here: the
    // persistent index then reads 3, where a plain index would still say 4 and reach the wrong
    // record.
    FDataSet->CheckBrowseMode();
    const int row = target.isValid() ? DataSetRow(target.row()) : -1;
    if (row >= 0 && row != FDataSet->RecNo())
        FDataSet->SetRecNo(row);
}

// Brings the dataset to a state where the cell's field can be set, or throws. It may move the
// current record and complete a pending row on the way.
void TDataSource::BeginEdit(const QModelIndex& index)
{
    if (!IsCell(index))
        throw EDatabaseError(QStringLiteral("Invalid cell"));
    if (!FDataSet->Active()) {
        FDataSet->Edit(); // raises the dataset's own closed-dataset error
        return;
    }
    if (index.column() >= FDataSet->FieldCount())
        throw EDatabaseError(QStringLiteral("Invalid cell"));
    const TField& field = FDataSet->Fields(index.column());
    if (field.IsMemo())
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field.FieldName));
    // There is no record to edit yet, so typing in the placeholder row starts the first one.
    if (FDataSet->IsEmpty()) {
        FDataSet->Append();
        return;
    }
    const QPersistentModelIndex target(index);
    MoveTo(index);
    // MoveTo returns quietly when the target vanished, so arrival is checked here. Without this,
    // the edit would land on whichever record is current.
    if (!target.isValid() || DataSetRow(target.row()) != FDataSet->RecNo())
        throw EDatabaseError(QStringLiteral("Invalid cell"));
    // A row already in edit or insert state simply goes on; only browsing needs a new edit.
    if (FDataSet->State() == TDataSetState::dsBrowse)
        FDataSet->Edit();
}

void TDataSource::SetCellText(const QModelIndex& index, const QString& text)
{
    const QPersistentModelIndex target(index);
    BeginEdit(index);
    // Only the column is still needed, as BeginEdit has made the wanted record the current one.
    FDataSet->SetText(target.column(), text);
}

void TDataSource::OnStructureAboutToChange()
{
    // Leaves the reset open; OnStructureChanged must follow to close it.
    beginResetModel();
}

void TDataSource::OnStructureChanged()
{
    FPending = TPending::None;
    // Other rows, other fields: the view and its marks are of the old ones.
    FShowing = false;
    FShown = {};
    FPlaceNext = -1;
    FTitleMarks.clear();
    FRows = ExpectedRows();
    FColumns = ExpectedColumns();
    FIndicatorRow = IndicatorRow();
    FIndicatorMark = IndicatorMark();
    endResetModel();
}

void TDataSource::OnRowAboutToBeInserted(int row)
{
    Q_ASSERT(FPending == TPending::None && row >= 0 && (FShowing || row <= FRows));
    // The noted place serves one insert and is used up even when the placeholder branch returns
    // early.
    const int placeNext = std::exchange(FPlaceNext, -1);
    if (FDataSet->IsEmpty()) {
        // The placeholder row becomes the first record: no row comes.
        FPending = TPending::Placeholder;
        return;
    }
    FChangeAt = row;
    // In a list the new row goes to the noted place if there is one, otherwise just before the
    // record it pushes down, or to the end when it is appended or that record is hidden. With the
    // list 5, 2, 7 and an insert at dataset row 2, FChangeAt is 1.
    if (FShowing) {
        const int before = row < FDataSet->RowCount() ? ShownRowOf(row) : -1;
        if (placeNext >= 0)
            FChangeAt = placeNext < FRows ? placeNext : FRows;
        else
            FChangeAt = before >= 0 ? before : FRows;
    }
    FPending = TPending::Rows;
    FChangingRows = true;
    beginInsertRows({}, FChangeAt, FChangeAt);
}

void TDataSource::OnRowInserted(int row)
{
    const TPending pending = std::exchange(FPending, TPending::None);
    if (pending == TPending::Placeholder) {
        if (FShowing)
            FShown.assign(1, 0);
        OnRowChanged(0);
        OnIndicatorChanged();
        return;
    }
    Q_ASSERT(pending == TPending::Rows);
    // Records from the new one on have moved down, so their numbers are raised before it is added.
    // The list 5, 2, 7 with an insert at 2 becomes 6, 3, 8, and then 6, 2, 3, 8.
    if (FShowing) {
        // An appended row moves no other.
        if (row + 1 < FDataSet->RowCount())
            for (std::uint32_t& shown : FShown)
                if (shown >= static_cast<std::uint32_t>(row))
                    ++shown;
        FShown.insert(FShown.begin() + FChangeAt, static_cast<std::uint32_t>(row));
    }
    ++FRows;
    // The cached mark moves along with its row, so that OnIndicatorChanged compares positions in
    // the same numbering.
    if (FIndicatorRow >= FChangeAt)
        ++FIndicatorRow;
    endInsertRows();
    FChangingRows = false;
    OnIndicatorChanged();
}

void TDataSource::OnRowInsertAbandoned(int row)
{
    const TPending pending = std::exchange(FPending, TPending::None);
    if (pending != TPending::Rows)
        return;
    // Views cannot be told that an announced row will not come: it comes
    // empty, and goes again at once.
    Q_UNUSED(row);
    // Views may read cells during endInsertRows. The ghost makes the announced row read as blank
    // and keeps the rows below it on their own records, although the dataset has gained none.
    FGhostRow = FChangeAt;
    ++FRows;
    if (FIndicatorRow >= FChangeAt)
        ++FIndicatorRow;
    endInsertRows();
    beginRemoveRows({}, FChangeAt, FChangeAt);
    --FRows;
    // Exactly undoes the shift above: with FChangeAt 2, a mark at 2 went to 3 and now returns to
    // 2.
    if (FIndicatorRow > FChangeAt)
        --FIndicatorRow;
    FGhostRow = -1;
    endRemoveRows();
    FChangingRows = false;
}

void TDataSource::OnRowAboutToBeRemoved(int row)
{
    Q_ASSERT(FPending == TPending::None && row >= 0 && (FShowing || row < FRows));
    if (FDataSet->RowCount() == 1) {
        // With no row shown the count goes from 0 to 1, which is no removal, so a reset is
        // announced instead.
        if (FShowing && FRows == 0) {
            // The last record goes unseen, and the placeholder row comes.
            FPending = TPending::Reset;
            beginResetModel();
            return;
        }
        // The last record goes: the placeholder row takes its place.
        FPending = TPending::Placeholder;
        return;
    }
    // A hidden record leaves the views without a change to announce, but OnRowRemoved must still
    // renumber the list.
    FChangeAt = ShownRowOf(row);
    if (FChangeAt < 0) {
        FPending = TPending::Hidden;
        return;
    }
    FPending = TPending::Rows;
    FChangingRows = true;
    beginRemoveRows({}, FChangeAt, FChangeAt);
}

void TDataSource::OnRowRemoved(int row)
{
    const TPending pending = std::exchange(FPending, TPending::None);
    if (pending == TPending::Placeholder) {
        FShown.clear();
        emit dataChanged(index(0, 0), index(0, FColumns - 1), {Qt::DisplayRole, Qt::EditRole});
        OnIndicatorChanged();
        return;
    }
    if (pending == TPending::Reset) {
        FShown.clear();
        FRows = ExpectedRows();
        FIndicatorRow = IndicatorRow();
        FIndicatorMark = IndicatorMark();
        endResetModel();
        return;
    }
    // The list 4, 1, 3 losing dataset row 1 becomes 4, 3, and then 3, 2. The second step is
    // skipped when the last record went, since no number can be greater.
    if (FShowing) {
        if (pending == TPending::Rows)
            FShown.erase(FShown.begin() + FChangeAt);
        if (row < FDataSet->RowCount())
            for (std::uint32_t& shown : FShown)
                if (shown > static_cast<std::uint32_t>(row))
                    --shown;
    }
    if (pending == TPending::Hidden) {
        OnIndicatorChanged();
        return;
    }
    Q_ASSERT(pending == TPending::Rows);
    --FRows;
    // If the marked row itself went, the next record may slide into the same position with the
    // same mark. Setting -1 makes OnIndicatorChanged see a difference and refresh the header.
    if (FIndicatorRow > FChangeAt)
        --FIndicatorRow;
    else if (FIndicatorRow == FChangeAt)
        FIndicatorRow = -1;
    endRemoveRows();
    FChangingRows = false;
    OnIndicatorChanged();
}

// Takes a dataset row and refreshes the whole view row; a hidden record is passed over.
void TDataSource::OnRowChanged(int dataSetRow)
{
    const int row = ShownRowOf(dataSetRow);
    if (row < 0 || row >= FRows)
        return;
    emit dataChanged(index(row, 0), index(row, FColumns - 1), {Qt::DisplayRole, Qt::EditRole});
}

// Ignores -1 and positions beyond the present count, so callers may pass a former mark unchecked.
void TDataSource::EmitRowHeader(int row)
{
    if (row >= 0 && row < FRows)
        emit headerDataChanged(Qt::Vertical, row, row);
}

void TDataSource::OnIndicatorChanged()
{
    // Only the old and the new marked rows, and only when the mark moved or
    // changed: each header change costs the view O(rows) after an insert.
    const int previous = FIndicatorRow;
    const QString previousMark = FIndicatorMark;
    FIndicatorRow = IndicatorRow();
    FIndicatorMark = IndicatorMark();
    if (FIndicatorRow == previous && FIndicatorMark == previousMark)
        return;
    EmitRowHeader(previous);
    // A move from row 3 to row 5 refreshes both headers, while going from browse to edit on row 3
    // refreshes that one once.
    if (FIndicatorRow != previous)
        EmitRowHeader(FIndicatorRow);
}
