#pragma once

#include "store/Field.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"
#include "store/RowAppender.h"
#include "store/Value.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// What a packet reader fills, and all it sees: the packet's fields, made as a
// dataset makes them, and a new record store that the rows are appended to in
// their stored form (see TRecordStore), each value checked as the dataset
// checks it. Rows are 0-based here and shown 1-based in messages.
class TPacketRows
{
public:
    // The dataset's name goes into the refusals of the fields, as the dataset
    // words them. `maxRows` is lower than the store's only in tests.
    explicit TPacketRows(QString datasetName, std::int64_t maxRows = TRecordStore::MaxRows);
    ~TPacketRows();
    TPacketRows(const TPacketRows&) = delete;
    TPacketRows& operator=(const TPacketRows&) = delete;

    // Makes the fields and an empty store for them; returns the fields as made.
    // A refusal raises EPacketError "The data packet's fields cannot be
    // created: <the reason>"; a precision other than the one the field's type
    // has is refused too.
    const std::vector<TField>& SetFields(const std::vector<TField>& fields);
    const std::vector<TField>& Fields() const { return FFields; }

    // Room for the bits of `rows` when the bytes still to read vouch for
    // them: never more rows than those bytes, so a count in a crafted packet
    // cannot make the reader allocate more than the packet holds.
    void Reserve(std::uint64_t rows, std::uint64_t bytesLeft);
    // Refuses a packet that says it holds more rows than a dataset can, before
    // any is read: EPacketError "The data packet holds <rows> rows; a dataset
    // holds at most <max>".
    void CheckRowCount(std::uint64_t rows) const;

    // Where the rows go, a value at a time (values checked as the dataset
    // checks them); a refusal it returns goes to Refused.
    TRowAppender& Appender() { return *FAppender; }
    // Raises EPacketError "Row %1 of the data packet cannot be loaded: <the
    // dataset's text>".
    [[noreturn]] void Refused(const TRefusal& refusal) const;
    // Ends a row, refusing the row past the most a dataset holds, as
    // CheckRowCount words it ("more than <max>"), for forms that do not say
    // how many rows come.
    void EndRow()
    {
        if (!FAppender->EndRow()) [[unlikely]]
            TooManyRows();
    }
    // Room for all the rows once some have come.
    void Foresee(std::size_t all) { FStore->Foresee(all); }
    // The store, for what concerns it whole (Foresee, MoveAppend).
    TRecordStore& Store() { return *FStore; }
    const TRecordStore& Store() const { return *FStore; }

    // What was read, once the whole packet has been checked.
    std::vector<TField> TakeFields() { return std::move(FFields); }
    std::unique_ptr<TRecordStore> TakeStore()
    {
        FAppender.reset();
        return std::move(FStore);
    }

private:
    [[noreturn]] void TooManyRows() const;

    QString FDatasetName;
    std::int64_t FMaxRows;
    std::vector<TField> FFields;
    std::unique_ptr<TRecordStore> FStore;
    std::unique_ptr<TRowAppender> FAppender;
};
