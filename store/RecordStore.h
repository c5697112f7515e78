#pragma once

#include "store/Field.h"
#include "store/FieldKind.h"
#include "store/Value.h"

#include <QByteArrayView>
#include <cstdint>
#include <memory>
#include <vector>

class TColumn;

// One column's posted values read in place, in the form the column keeps them
// (see TRecordStore); valid until the store changes.
struct TColumnView
{
    const std::uint64_t* Nulls = nullptr; // bit r set: row r is null
    const void* Data = nullptr;           // fixed-size values
    const char* Pool = nullptr;           // texts: row r is Lengths[r] bytes at Offsets[r]
    const std::uint64_t* Offsets = nullptr;
    const std::uint32_t* Lengths = nullptr;

    bool IsNull(std::size_t row) const { return (Nulls[row / 64] >> (row % 64)) & 1U; }
    // T must be the column's stored type.
    template <typename T> T Fixed(std::size_t row) const { return static_cast<const T*>(Data)[row]; }
    // A fixed-size value in the form its kind reads (the column's form given).
    TStored Stored(std::size_t row, TStoredForm form) const
    {
        TStored s;
        switch (form) {
        case TStoredForm::Int32:
            s.Int = Fixed<std::int32_t>(row);
            break;
        case TStoredForm::Int64:
            s.Int = Fixed<std::int64_t>(row);
            break;
        case TStoredForm::Int128:
            s.Int = Fixed<TDecimal::Int>(row);
            break;
        case TStoredForm::Double:
            s.Float = Fixed<double>(row);
            break;
        case TStoredForm::Text:
            break;
        }
        return s;
    }
    QByteArrayView Text(std::size_t row) const
    {
        return {Pool + Offsets[row], static_cast<qsizetype>(Lengths[row])};
    }
};

// The posted rows of an open dataset, column by column: one typed vector per
// field plus a null bitmap, strings as UTF-8 in a per-column byte pool. Values
// given to it must already fit their fields (CheckFieldValue).
//
// The packet forms read and append values in their stored form (TStored, as
// the field's kind makes it), without variants. Per stored form:
//   Int32    std::int32_t: smallint, integer, word; date (the julian day);
//            time (milliseconds since midnight)
//   Int64    std::int64_t: currency (ten-thousandths); date-time
//            (milliseconds since julian day 0 began)
//   Int128   TDecimal::Int: BCD, FMTBCD (the value times 10^scale)
//   Double   double: float
//   Text     UTF-8 bytes: strings and memos
class TRecordStore
{
public:
    explicit TRecordStore(const std::vector<TField>& fields);
    ~TRecordStore();
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;

    int Count() const { return FCount; }
    int FieldCount() const { return static_cast<int>(FColumns.size()); }

    TValue Get(int row, int field) const;
    std::vector<TValue> Row(int row) const;

    // `values` has one value per field. Row == Count() appends.
    void Insert(int row, const std::vector<TValue>& values);
    void Update(int row, const std::vector<TValue>& values);
    void Remove(int row);

    TColumnView View(int field) const;

    // Appending whole rows a value at a time, for the packet readers: one call
    // per field in field order, then EndRow. Values must fit their fields. A
    // failure part way leaves the store fit only to be destroyed.
    void Reserve(std::size_t rows);
    // Bytes one more row takes in the columns, texts' own bytes aside.
    std::size_t RowBytes() const;
    void AppendNull(int field);
    template <typename T> void AppendFixed(int field, T stored);
    void AppendStored(int field, const TStored& stored);
    void AppendText(int field, QByteArrayView utf8);
    void AppendValue(int field, const TValue& value);
    void EndRow() { ++FCount; }

private:
    std::vector<std::unique_ptr<TColumn>> FColumns;
    int FCount = 0;
};
