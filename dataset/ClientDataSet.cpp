/*
 * Gives a cursor over the records of a TRecordStore, with one row at a time edited in FBuffer.
 * Edit and StartInsert fill the buffer, SetValue changes it, and Post writes it to the store while
 * Cancel drops it. During an insert the new row exists only in the buffer yet counts as a row, so
 * row numbers after it are one above the record numbers in the store. Moving, inserting and
 * appending first go through CheckBrowseMode, which settles a pending edit. FRecNo is the current
 * row, or -1 when there is none.
 */
#include "dataset/ClientDataSet.h"

#include "core/Errors.h"
#include "engine/FieldBuilder.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"

#include <algorithm>

// The "about to" signals go out before anything they announce has changed,
// the others once the dataset is consistent again, so a listener may query
// anything from its slot.

TClientDataSet::TClientDataSet(QObject* parent) : QObject(parent) {}

TClientDataSet::~TClientDataSet() = default;

QString TClientDataSet::Prefixed(const QString& message) const
{
    return NamedMessage(FName, message);
}

void TClientDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(Prefixed(QStringLiteral("Cannot perform this operation on a closed dataset")));
}

void TClientDataSet::CheckEditing() const
{
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        throw EDatabaseError(Prefixed(QStringLiteral("Dataset not in edit or insert mode")));
}

void TClientDataSet::CheckField(int field) const
{
    if (field < 0 || field >= FieldCount())
        throw EDatabaseError(Prefixed(QStringLiteral("Field index %1 out of range").arg(field)));
}

void TClientDataSet::CheckRow(int row) const
{
    if (row < 0 || row >= RowCount())
        throw EDatabaseError(Prefixed(QStringLiteral("Row %1 out of range").arg(row)));
}

void TClientDataSet::CheckClosed() const
{
    if (Active())
        throw EDatabaseError(Prefixed(QStringLiteral("Cannot perform this operation on an open dataset")));
}

// Opens the dataset from its field definitions. The fields and the store are built before anything
// is announced, so a definition that is refused leaves the dataset closed and its listeners
// undisturbed.
void TClientDataSet::CreateDataSet()
{
    CheckClosed();
    std::vector<TField> fields = FieldBuilder::BuildFields(FFieldDefs, FName);
    auto store = std::make_unique<TRecordStore>(fields);
    // Read back what the engine made; these settings are all within the size rules.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TFieldDef& def = FFieldDefs[static_cast<int>(i)];
        const TField& field = fields[i];
        def.SetDataType(field.DataType);
        def.SetSize(field.Size);
        def.SetPrecision(field.Precision);
        def.SetFixedChar(field.FixedChar);
    }
    emit StructureAboutToChange();
    FStore = std::move(store);
    Open(std::move(fields));
}

// Here the given fields replace the definitions. They are checked and the store is made first, so
// a refusal leaves the old definitions in place.
void TClientDataSet::CreateDataSet(const std::vector<TField>& fields)
{
    CheckClosed();
    std::vector<TField> checked = FieldBuilder::CheckFields(fields, FName);
    auto store = std::make_unique<TRecordStore>(checked);
    Adopt(std::move(checked), std::move(store));
}

void TClientDataSet::Adopt(std::vector<TField> fields, std::unique_ptr<TRecordStore> store)
{
    // The names are unique and the sizes within the rules, so none of this raises.
    emit StructureAboutToChange();
    FFieldDefs.Clear();
    for (const TField& field : fields) {
        TFieldDef& def = FFieldDefs.AddFieldDef();
        def.SetName(field.FieldName);
        def.SetDataType(field.DataType);
        def.SetSize(field.Size);
        def.SetPrecision(field.Precision);
        def.SetFixedChar(field.FixedChar);
    }
    FStore = std::move(store);
    Open(std::move(fields));
}

// FStore must be set by now, as its count decides whether there is a first row to stand on. The
// state is assigned directly, not through SetState, so that StructureChanged goes out first, with
// every member already in place.
void TClientDataSet::Open(std::vector<TField> fields)
{
    FFields = std::move(fields);
    FBuffer.clear();
    FRecNo = FStore->Count() > 0 ? 0 : -1;
    FPrevRecNo = -1;
    FModified = false;
    FState = TDataSetState::dsBrowse;
    emit StructureChanged();
    emit StateChanged(FState);
    if (FRecNo >= 0)
        emit CurrentChanged(FRecNo);
}

void TClientDataSet::SetActive(bool active)
{
    if (!active)
        Close();
    else if (!Active())
        CreateDataSet();
}

// A pending edit is dropped, not posted. Closing a closed dataset does nothing, and CurrentChanged
// goes out only if there was a current row.
void TClientDataSet::Close()
{
    if (!Active())
        return;
    const int oldRecNo = FRecNo;
    emit StructureAboutToChange();
    FStore.reset();
    FFields.clear();
    FBuffer.clear();
    FRecNo = -1;
    FPrevRecNo = -1;
    FModified = false;
    FState = TDataSetState::dsInactive;
    emit StructureChanged();
    emit StateChanged(FState);
    if (oldRecNo != -1)
        emit CurrentChanged(-1);
}

int TClientDataSet::FieldIndex(const QString& name) const
{
    return FieldIndexOf(FFields, name);
}

int TClientDataSet::RecordCount() const
{
    return FStore ? FStore->Count() : 0;
}

int TClientDataSet::RowCount() const
{
    return RecordCount() + (FState == TDataSetState::dsInsert ? 1 : 0);
}

void TClientDataSet::SetState(TDataSetState state)
{
    if (state == FState)
        return;
    FState = state;
    emit StateChanged(state);
}

void TClientDataSet::MoveTo(int row)
{
    if (row == FRecNo)
        return;
    FRecNo = row;
    emit CurrentChanged(row);
}

// Moves to a row, first posting a changed edit or cancelling an untouched one. A number out of
// range lands on the nearest end.
void TClientDataSet::SetRecNo(int row)
{
    CheckActive();
    if (row == FRecNo || RowCount() == 0)
        return;
    // Dropping an untouched new row moves the rows after it up by one.
    int target = row;
    // With three records and an untouched new row at 1, row 3 shows record 2; once the new row is
    // gone, that record is row 2. A changed new row is posted and stays, so nothing shifts.
    if (FState == TDataSetState::dsInsert && !FModified && row > FRecNo)
        --target;
    CheckBrowseMode();
    // The cancelled row may have been the only one, and clamp needs a range that is not empty.
    if (RowCount() == 0)
        return;
    MoveTo(std::clamp(target, 0, RowCount() - 1));
}

void TClientDataSet::First()
{
    SetRecNo(0);
}

void TClientDataSet::Last()
{
    CheckActive();
    SetRecNo(RowCount() - 1);
}

void TClientDataSet::Next()
{
    CheckActive();
    if (FRecNo + 1 < RowCount())
        SetRecNo(FRecNo + 1);
}

void TClientDataSet::Prior()
{
    CheckActive();
    if (FRecNo > 0)
        SetRecNo(FRecNo - 1);
}

// Does nothing when a row is already being edited or inserted, and starts a new row when there is
// none to edit.
void TClientDataSet::Edit()
{
    CheckActive();
    if (FState != TDataSetState::dsBrowse)
        return;
    if (RowCount() == 0) {
        Append();
        return;
    }
    FBuffer = FStore->Row(FRecNo);
    FModified = false;
    SetState(TDataSetState::dsEdit);
}

void TClientDataSet::StartInsert(int row)
{
    // Made before the announcement, so that nothing after it can fail.
    std::vector<TValue> buffer(FFields.size());
    emit RowAboutToBeInserted(row);
    FBuffer = std::move(buffer);
    FModified = false;
    FPrevRecNo = FRecNo;
    // FRecNo and the state change together before RowInserted goes out, so that RowCount and Cell
    // already include the new row when a listener asks.
    FRecNo = row;
    FState = TDataSetState::dsInsert;
    emit RowInserted(row);
    emit StateChanged(FState);
    emit CurrentChanged(row);
}

void TClientDataSet::Insert()
{
    CheckActive();
    // Must come before FRecNo is read, since cancelling an untouched new row moves it.
    CheckBrowseMode();
    StartInsert(FRecNo < 0 ? 0 : FRecNo);
}

void TClientDataSet::Append()
{
    CheckActive();
    CheckBrowseMode();
    StartInsert(RecordCount());
}

// Writes the buffer to the store. An edit without changes writes nothing, but an untouched new row
// is inserted when Post is called directly; only CheckBrowseMode drops it.
void TClientDataSet::Post()
{
    CheckActive();
    CheckEditing();
    if (FState == TDataSetState::dsInsert)
        FStore->Insert(FRecNo, FBuffer);
    else if (FModified)
        FStore->Update(FRecNo, FBuffer);
    // Cleared only after the store has taken the row: if that raises, the buffer and state stay
    // and the edit can go on.
    FBuffer.clear();
    FModified = false;
    SetState(TDataSetState::dsBrowse);
    emit RowChanged(FRecNo);
}

void TClientDataSet::Cancel()
{
    CheckActive();
    if (FState == TDataSetState::dsEdit) {
        const bool changed = FModified;
        FBuffer.clear();
        FModified = false;
        SetState(TDataSetState::dsBrowse);
        if (changed)
            emit RowChanged(FRecNo);
    } else if (FState == TDataSetState::dsInsert) {
        const int row = FRecNo;
        emit RowAboutToBeRemoved(row);
        FBuffer.clear();
        FModified = false;
        FState = TDataSetState::dsBrowse;
        // Back to the row that was current before the insert. If that was -1, the clamp gives the
        // first record, and an empty store gives -1.
        FRecNo = RecordCount() == 0 ? -1 : std::clamp(FPrevRecNo, 0, RecordCount() - 1);
        emit RowRemoved(row);
        emit StateChanged(FState);
        // Sent even if the number is the same as before, because another row now stands at it.
        emit CurrentChanged(FRecNo);
    }
}

// Deleting a new row only cancels it. A pending edit is dropped before the record is removed, as
// the buffer belongs to that row.
void TClientDataSet::Delete()
{
    CheckActive();
    if (FState == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    Cancel();
    if (RecordCount() == 0)
        throw EDatabaseError(Prefixed(QStringLiteral("Cannot perform this operation on an empty dataset")));
    const int row = FRecNo;
    emit RowAboutToBeRemoved(row);
    FStore->Remove(row);
    // The record after takes the removed one's number. Removing row 2 of three leaves row 1
    // current, and removing the only row gives -1.
    FRecNo = row < RecordCount() ? row : RecordCount() - 1;
    emit RowRemoved(row);
    emit CurrentChanged(FRecNo);
}

// Posts a changed row and cancels an untouched one. If Post raises, the caller's move or insert
// does not take place and the row stays in editing.
void TClientDataSet::CheckBrowseMode()
{
    CheckActive();
    if (FState == TDataSetState::dsBrowse)
        return;
    if (FModified)
        Post();
    else
        Cancel();
}

TValue TClientDataSet::Value(int field) const
{
    CheckActive();
    CheckField(field);
    if (FRecNo < 0)
        return std::monostate{};
    return Cell(FRecNo, field);
}

QString TClientDataSet::Text(int field) const
{
    const TValue value = Value(field);
    return FormatFieldValue(FFields[static_cast<std::size_t>(field)], value);
}

void TClientDataSet::SetValue(int field, const TValue& value)
{
    CheckActive();
    CheckEditing();
    CheckField(field);
    // Only the buffer changes; the store keeps the old value until Post. If the value is refused,
    // the buffer and FModified stay as they were.
    FBuffer[static_cast<std::size_t>(field)] =
        CheckFieldValue(FFields[static_cast<std::size_t>(field)], value);
    FModified = true;
    emit RowChanged(FRecNo);
}

void TClientDataSet::SetText(int field, const QString& text)
{
    CheckActive();
    CheckEditing();
    // Checked here as well as in SetValue, because the field is looked up for the parsing before
    // SetValue runs.
    CheckField(field);
    SetValue(field, ParseFieldText(FFields[static_cast<std::size_t>(field)], text));
}

// Gives the value as a listener should see it, the row being edited from the buffer and the others
// from the store.
TValue TClientDataSet::Cell(int row, int field) const
{
    CheckActive();
    CheckField(field);
    CheckRow(row);
    if (FState != TDataSetState::dsBrowse && row == FRecNo)
        return FBuffer[static_cast<std::size_t>(field)];
    // Back to the record's number in the store: with a new row at 1, row 2 is record 1.
    if (FState == TDataSetState::dsInsert && row > FRecNo)
        --row;
    return FStore->Get(row, field);
}

// Sees the store alone: a pending edit or new row is absent, and the numbers are those of records,
// not of rows.
TColumnView TClientDataSet::PostedColumn(int field) const
{
    CheckActive();
    CheckField(field);
    return FStore->View(field);
}

const TRecordStore& TClientDataSet::PostedRows() const
{
    CheckActive();
    return *FStore;
}

QString TClientDataSet::CellText(int row, int field) const
{
    const TValue value = Cell(row, field);
    return FormatFieldValue(FFields[static_cast<std::size_t>(field)], value);
}

// Adds a record at the end without passing through the edit buffer or moving the cursor, except
// onto the first record of an empty dataset. With fewer values than fields, the rest keep the
// default TValue.
void TClientDataSet::AppendRecord(const std::vector<TValue>& values)
{
    CheckActive();
    if (FState != TDataSetState::dsBrowse)
        throw EDatabaseError(Prefixed(QStringLiteral("Cannot append a record while a row is being edited")));
    if (values.size() > FFields.size())
        throw EDatabaseError(
            Prefixed(QStringLiteral("%1 values given for %2 fields")
                         .arg(QString::number(values.size()), QString::number(FFields.size()))));
    std::vector<TValue> row(FFields.size());
    // All values are checked before the insert is announced, so a refused one needs no signal to
    // take it back.
    for (std::size_t i = 0; i < values.size(); ++i)
        row[i] = CheckFieldValue(FFields[i], values[i]);
    const int at = FStore->Count();
    emit RowAboutToBeInserted(at);
    try {
        FStore->Insert(at, row);
    } catch (...) {
        // Listeners were told of a coming row and must hear that it will not come before the error
        // goes on.
        emit RowInsertAbandoned(at);
        throw;
    }
    emit RowInserted(at);
    if (FRecNo < 0)
        MoveTo(0);
}
