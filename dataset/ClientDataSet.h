#pragma once

#include "engine/PacketFormat.h"
#include "store/Field.h"
#include "store/FieldKind.h"
#include "store/FieldDefs.h"
#include "store/Value.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;
class TPacketRows;
class TRecordStore;
struct TColumnView;
class TSaveFileSystem;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// An in-memory dataset: field definitions, and when open, fields and rows.
//
// Rows are addressed 0..RowCount()-1 in display order. While a row is being
// inserted (dsInsert) it is one of those rows, at its insert position, held in
// a pending buffer until Post; while a row is edited (dsEdit) the current row
// shows the pending buffer. Cell() answers any row in constant time.
class TClientDataSet : public QObject
{
    Q_OBJECT
public:
    explicit TClientDataSet(QObject* parent = nullptr);
    ~TClientDataSet() override;

    // Shown in front of some messages ("ClientDataSet1: ...").
    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }

    TFieldDefs& FieldDefs() { return FFieldDefs; }
    const TFieldDefs& FieldDefs() const { return FFieldDefs; }

    // Creates the empty dataset from its definitions and opens it, in this order:
    //  1. open: EDatabaseError "<Name>: Cannot perform this operation on an open dataset"
    //  2. a name of 32 characters or more: EDatabaseError "Fieldname %s exceeds 31 chars"
    //  3. no definitions: EDatabaseError "No fields defined.  Cannot create dataset"
    // then the field checks of FieldBuilder; the definitions are replaced by the read
    // back ones (fixed-char as fixed-length string, BCD precision 32, fixed-size
    // types size 0). Any failure leaves the dataset closed with no fields and
    // the definitions as they were.
    void CreateDataSet();
    // Opens with the given fields (definitions rebuilt from them). Raises like
    // CreateDataSet.
    void CreateDataSet(const std::vector<TField>& fields);

    bool Active() const { return FState != TDataSetState::dsInactive; }
    // SetActive(false) closes; SetActive(true) on a closed dataset is CreateDataSet().
    void SetActive(bool active);
    // Drops a pending row unposted, destroys the fields and rows. Nothing when closed.
    void Close();

    TDataSetState State() const { return FState; }
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    const TField& Fields(int index) const { return FFields.at(static_cast<std::size_t>(index)); }
    // The open fields, in their order; valid until the structure changes.
    const std::vector<TField>& FieldList() const { return FFields; }
    // Position of the field with this name without regard to case; -1 if none.
    int FieldIndex(const QString& name) const;

    // Posted rows.
    int RecordCount() const;
    // Rows in display order: posted rows plus the row being inserted.
    int RowCount() const;
    // The current row, 0..RowCount()-1; -1 when there is none (closed or empty).
    int RecNo() const { return FRecNo; }
    // Makes another row current; a pending row is completed first (CheckBrowseMode).
    void SetRecNo(int row);
    void First();
    void Last();
    void Next();
    void Prior();
    bool IsEmpty() const { return RowCount() == 0; }

    // Editing. Each raises EDatabaseError when the dataset is closed.
    void Edit();   // browse -> edit on the current row (nothing when already editing; Append when empty)
    void Insert(); // completes a pending row, then starts a new row before the current one
    void Append(); // completes a pending row, then starts a new row at the end
    void Post();   // stores the pending row (edit or insert); back to browse
    void Cancel(); // drops the pending changes; an inserted row disappears
    void Delete(); // deletes the current posted row (cancels a pending insert instead)
    // Posts a pending row if it was changed, cancels it otherwise.
    void CheckBrowseMode();
    // True when the pending row has been changed since Edit/Insert.
    bool Modified() const { return FModified; }

    // Values of the current row (the pending buffer while editing).
    TValue Value(int field) const;
    QString Text(int field) const;
    // Sets a value of the current row; needs dsEdit or dsInsert. Checked with
    // CheckFieldValue / ParseFieldText: nothing changes when it raises.
    void SetValue(int field, const TValue& value);
    void SetText(int field, const QString& text);

    // Any row, in display order; constant time.
    TValue Cell(int row, int field) const;
    // A field's posted rows in place, in their stored form (store/RecordStore.h),
    // for writers that go through every row; a pending row is not in it. Valid
    // until the dataset changes.
    TColumnView PostedColumn(int field) const;
    // All posted rows in place, for sorting and filtering them (query/);
    // valid until the dataset changes.
    const TRecordStore& PostedRows() const;
    QString CellText(int row, int field) const;

    // Appends a whole posted row without touching the current row or state;
    // needs dsBrowse. Every value is checked as SetValue does.
    void AppendRecord(const std::vector<TValue>& values);

    // Completes a pending row (CheckBrowseMode), then writes one packet of the
    // whole dataset. Raises EDatabaseError when the dataset is closed.
    void SaveToStream(QIODevice& device, TDataPacketFormat format);
    // The same to a file, replaced only when every byte is written and flushed:
    // on any failure the old file is untouched and no temporary file is left.
    // Binary asked for a name whose extension is ".xml" (any case) writes Xml.
    // Raises EFCreateError "Cannot create file %s" when the file cannot be
    // created, EWriteError when writing or replacing fails.
    void SaveToFile(const QString& fileName, TDataPacketFormat format);
    // The same through the given file-system steps (SaveFileSystem.h).
    void SaveToFile(const QString& fileName, TDataPacketFormat format, TSaveFileSystem& steps);
    // Closes the dataset, then reads a packet of any of the three forms
    // (recognised by its first bytes) and opens with its fields and rows, the
    // first row current: one StructureChanged, no RowInserted per row. A
    // damaged or hostile packet raises EPacketError; the dataset stays closed.
    void LoadFromStream(QIODevice& device);
    void LoadFromFile(const QString& fileName);
    // Closes the dataset, then opens with the fields and rows a reader filled
    // and checked (engine/PacketRows.h), as loading a packet does.
    void LoadFromRows(TPacketRows& rows);

signals:
    // Each change of rows or structure is announced before it is made and
    // reported once it is made, in pairs, so that a model can tell its views
    // in time (beginInsertRows before, endInsertRows after). Connect directly:
    // between the two the dataset is still as it was, then as it will be.
    //
    // Opening or closing: fields and rows are about to be / are new.
    void StructureAboutToChange();
    void StructureChanged();
    // A row is about to appear / appeared at this display position.
    void RowAboutToBeInserted(int row);
    void RowInserted(int row);
    // An announced row that could not be stored (the store refused a value):
    // it never appeared, and the rows are as before the announcement.
    void RowInsertAbandoned(int row);
    // A row is about to disappear / disappeared from this display position.
    void RowAboutToBeRemoved(int row);
    void RowRemoved(int row);
    // Values of a row changed (pending edits included).
    void RowChanged(int row);
    // The current row or the state changed.
    void CurrentChanged(int row);
    void StateChanged(TDataSetState state);

private:
    // Raises "<Name>: Cannot perform this operation on a closed dataset".
    void CheckActive() const;
    // Raises "<Name>: Dataset not in edit or insert mode" in browse mode.
    void CheckEditing() const;
    void CheckField(int field) const;
    void CheckRow(int row) const;
    QString Prefixed(const QString& message) const;
    // Check 1 of CreateDataSet.
    void CheckClosed() const;
    // Opens with fields the engine made and their rows; definitions rebuilt from the fields.
    void Adopt(std::vector<TField> fields, std::unique_ptr<TRecordStore> store);
    void Open(std::vector<TField> fields);
    // Starts a pending new row at this display position.
    void StartInsert(int row);
    void SetState(TDataSetState state);
    void MoveTo(int row);

    QString FName = QStringLiteral("ClientDataSet1");
    TFieldDefs FFieldDefs;
    std::vector<TField> FFields;
    std::unique_ptr<TRecordStore> FStore;
    std::vector<TValue> FBuffer; // the pending row
    TDataSetState FState = TDataSetState::dsInactive;
    int FRecNo = -1;
    // The current row before Insert/Append, to go back to when the new row is cancelled.
    int FPrevRecNo = -1;
    bool FModified = false;
};
