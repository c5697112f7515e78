#pragma once

#include "store/Field.h"
#include "store/FieldKind.h"
#include "store/Rank.h"
#include "store/Value.h"

#include <QByteArrayView>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class TColumn;

// How a column holds its fixed-size values, which may be narrower than their
// stored form (TStoredForm): a smallint in 16 bits; a decimal in 64 while all
// its values fit, widened in place to 128 when one does not. Texts are held as
// spans of a byte pool: 32-bit places while the pool is under 4 GiB, widened
// to 64 when it grows past.
enum class THeldForm : std::uint8_t { Int16, Int32, Int64, Int128, Double, Text };

// A held text's place in its column's pool (Offset, unless the column is wide)
// and its length.
struct TTextSpan
{
    std::uint32_t Offset;
    std::uint32_t Length;
};

// One column's posted values read in place, in the form the column keeps them
// (see TRecordStore); valid until the store changes.
struct TColumnView
{
    const std::uint64_t* Held = nullptr;  // bit r set: row r has a stored value
    const std::uint32_t* Ranks = nullptr; // set bits of Held before each 64 rows
    const std::uint64_t* Empty = nullptr; // texts: bit r set: row r is an empty text
    THeldForm Form = THeldForm::Int32;
    const void* Data = nullptr;           // fixed-size values of the rows that hold one, as Form says
    const char* Pool = nullptr;           // texts: the k-th held one is Spans[k].Length bytes at its place
    const TTextSpan* Spans = nullptr;
    const std::uint64_t* Offsets = nullptr; // a wide text column's places (Spans' own are unused)

    static bool Bit(const std::uint64_t* words, std::size_t row) { return (words[row / 64] >> (row % 64)) & 1U; }
    bool Holds(std::size_t row) const { return Bit(Held, row); }
    bool IsNull(std::size_t row) const { return !Holds(row) && !(Empty && Bit(Empty, row)); }
    // The place of a held row's value among the held ones.
    std::size_t Rank(std::size_t row) const { return RankOf(Held, Ranks, row); }
    // A row that is not null. T must be the type Form names.
    template <typename T> T Fixed(std::size_t row) const { return static_cast<const T*>(Data)[Rank(row)]; }
    // A fixed-size value in its stored form (TStoredForm), whatever the column holds.
    TStored Stored(std::size_t row) const { return StoredAt(Rank(row)); }
    // The same for the k-th held value, for a writer that goes through the rows in order.
    TStored StoredAt(std::size_t k) const
    {
        TStored s;
        switch (Form) {
        case THeldForm::Int16:
            s.Int = static_cast<const std::int16_t*>(Data)[k];
            break;
        case THeldForm::Int32:
            s.Int = static_cast<const std::int32_t*>(Data)[k];
            break;
        case THeldForm::Int64:
            s.Int = static_cast<const std::int64_t*>(Data)[k];
            break;
        case THeldForm::Int128:
            s.Int = static_cast<const TDecimal::Int*>(Data)[k];
            break;
        case THeldForm::Double:
            s.Float = static_cast<const double*>(Data)[k];
            break;
        case THeldForm::Text:
            break;
        }
        return s;
    }
    // Bytes a held value takes in Data (for texts, a span).
    static std::size_t Width(THeldForm form)
    {
        switch (form) {
        case THeldForm::Int16:
            return 2;
        case THeldForm::Int32:
            return 4;
        case THeldForm::Int128:
            return 16;
        case THeldForm::Int64:
        case THeldForm::Double:
        case THeldForm::Text:
            break;
        }
        return 8;
    }
    // Asks for the k-th held value (a text's place in the pool) to be brought
    // near before StoredAt or TextAt reads it.
    void Prefetch(std::size_t k) const
    {
        if (Form != THeldForm::Text) {
            __builtin_prefetch(static_cast<const char*>(Data) + k * Width(Form));
        } else {
            __builtin_prefetch(Spans + k);
            if (Offsets)
                __builtin_prefetch(Offsets + k);
        }
    }
    // A row that is not null.
    QByteArrayView Text(std::size_t row) const
    {
        if (!Holds(row))
            return {};
        return TextAt(Rank(row));
    }
    // The k-th held text.
    QByteArrayView TextAt(std::size_t k) const
    {
        const TTextSpan span = Spans[k];
        return {Pool + (Offsets ? Offsets[k] : span.Offset), static_cast<qsizetype>(span.Length)};
    }
};

// The posted rows of an open dataset, column by column (store/Columns.h): per
// field a bit a row that says whether the row holds a value and one typed
// vector of the values held, strings as UTF-8 in a per-column byte pool and a
// second bit a row for empty strings. A null or an empty string costs two
// bits and a half at most, a held value its own bytes (plus 8 for a text's
// span), narrower where the column can tell its values fit (THeldForm).
// Values given to it must already fit their fields (CheckFieldValue).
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

    // The most rows a store holds: rows are numbered with int everywhere above
    // it. A reader refuses a source that holds more rather than drop any.
    static constexpr std::int64_t MaxRows = std::numeric_limits<int>::max();

    int Count() const { return FCount; }
    int FieldCount() const { return static_cast<int>(FColumns.size()); }

    TValue Get(int row, int field) const;
    std::vector<TValue> Row(int row) const;

    // `values` has one value per field. Row == Count() appends.
    void Insert(int row, const std::vector<TValue>& values);
    void Update(int row, const std::vector<TValue>& values);
    void Remove(int row);

    TColumnView View(int field) const;

    // The bytes the store takes (its vectors' capacities).
    std::size_t Bytes() const;
    // How many times a text column's pool was rewritten without the bytes of
    // replaced and removed texts.
    std::size_t TextCompactions() const;

    // Appending whole rows a value at a time goes through TRowAppender
    // (store/RowAppender.h), for the readers of packets and CSV files.
    // Room for the rows' bits (values grow as they come).
    void Reserve(std::size_t rows);
    // Room for all the rows once some have come (TColumn::Foresee).
    void Foresee(std::size_t all);
    // How many times Foresee made room: a reader's foresight is seen to run.
    int Foresights() const { return FForesights; }
    // How many times a column was widened in place (a decimal past 64 bits, a
    // text pool past 4 GiB): data of the usual sizes is seen to stay narrow.
    std::size_t Widenings() const;
    // Other's rows after these, column by column, each of other's columns
    // freed once copied so that the two together never take much more than
    // the rows' values; other must have the same fields and is left empty. A
    // failure part way leaves this store fit only to be destroyed.
    void MoveAppend(TRecordStore& other);

private:
    friend class TRowAppender;
    // The column itself, to append to in place: a TFixedData of the field's
    // stored type or a TTextData (store/Columns.h).
    TColumn& Column(int field) { return *FColumns[static_cast<std::size_t>(field)]; }
    void EndRow() { ++FCount; }

    std::vector<std::unique_ptr<TColumn>> FColumns;
    int FCount = 0;
    int FForesights = 0;
};
