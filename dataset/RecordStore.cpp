/*
 * Keeps the rows of a dataset column by column, so a row exists only as the same index in every
 * column. MakeColumn picks the storage for each field: fixed-size types pass through a codec into
 * a typed vector, texts go into a byte pool, and both kinds mark nulls in a bit vector.
 * TRecordStore passes a row operation on to the columns in turn, and these must stay equally long.
 * If one raises during an insert or update, the store rolls back the columns done before it, which
 * works because a column that raises has left itself unchanged. Row and field indexes are used
 * unchecked, so callers must keep them in range.
 */
#include "dataset/RecordStore.h"

#include "core/Errors.h"

#include <limits>

namespace {

// One bit a row; bits past the end are kept zero.
class TBitVector
{
public:
    // Row 70 is bit 6 of word 1; i must be below FSize.
    bool Get(std::size_t i) const { return (FWords[i / 64] >> (i % 64)) & 1U; }

    void Set(std::size_t i, bool bit)
    {
        const std::uint64_t mask = std::uint64_t(1) << (i % 64);
        if (bit)
            FWords[i / 64] |= mask;
        else
            FWords[i / 64] &= ~mask;
    }

    // Moves the bits from pos on up one place, then fills the gap; pos may equal FSize, which
    // appends. With the word 1011 (binary) and pos 2, the low bits 11 stay, row 3's bit moves to
    // row 4, and 10011 is left for Set to complete.
    void Insert(std::size_t pos, bool bit)
    {
        // All words are full, so the shift needs another. Only this step can raise, and nothing
        // has moved yet.
        if (FSize % 64 == 0)
            FWords.push_back(0);
        const std::size_t w = pos / 64;
        // Goes from the last word down, because each word takes the top bit of the one below,
        // which must still be unshifted.
        for (std::size_t i = FSize / 64; i > w; --i)
            FWords[i] = (FWords[i] << 1) | (FWords[i - 1] >> 63);
        const std::uint64_t low = (std::uint64_t(1) << (pos % 64)) - 1;
        const std::uint64_t word = FWords[w];
        FWords[w] = (word & low) | ((word & ~low) << 1);
        ++FSize;
        Set(pos, bit);
    }

    // Closes the gap at pos: erasing row 1 from 1011 (binary) keeps row 0, moves row 3 to row 2
    // and leaves 101. Nothing is allocated, so it can serve to undo an Insert.
    void Erase(std::size_t pos)
    {
        const std::size_t w = pos / 64;
        const std::uint64_t low = (std::uint64_t(1) << (pos % 64)) - 1;
        const std::uint64_t word = FWords[w];
        FWords[w] = (word & low) | ((word >> 1) & ~low);
        // Each later word gives its lowest bit to the word before, whose top bit is zero after the
        // shift, and then shifts itself.
        for (std::size_t i = w; i + 1 < FWords.size(); ++i) {
            FWords[i] |= (FWords[i + 1] & 1U) << 63;
            FWords[i + 1] >>= 1;
        }
        --FSize;
        // Going from 65 rows to 64 drops the second word. Insert counts on this when it takes
        // FSize % 64 == 0 to mean that every word is full.
        if (FWords.size() > (FSize + 63) / 64)
            FWords.pop_back();
    }

private:
    std::vector<std::uint64_t> FWords;
    std::size_t FSize = 0;
};

template <typename T> void InsertAt(std::vector<T>& v, std::size_t row, T value)
{
    // A row equal to the vector's size appends.
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(row), value);
}

template <typename T> void EraseAt(std::vector<T>& v, std::size_t row)
{
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(row));
}

// How each fixed-size type is kept.
struct TInt32Codec
{
    using Stored = std::int32_t;
    Stored Encode(const TValue& v) const { return std::get<std::int32_t>(v); }
    TValue Decode(Stored s) const { return s; }
};

struct TDoubleCodec
{
    using Stored = double;
    Stored Encode(const TValue& v) const { return std::get<double>(v); }
    TValue Decode(Stored s) const { return s; }
};

// Decimals as their unscaled integer at the field's scale.
template <typename T> struct TDecimalCodec
{
    using Stored = T;
    int Scale = 0;
    // The scale is not stored with the value, so the whole column must share one: 12.5 at scale 4
    // is kept as 125000. A value that cannot be brought to the scale raises, before the column has
    // changed.
    Stored Encode(const TValue& v) const
    {
        const TDecimal& d = std::get<TDecimal>(v);
        if (d.Scale() == Scale)
            return static_cast<Stored>(d.Unscaled());
        const std::optional<TDecimal> r = d.Rescaled(Scale);
        if (!r)
            throw EDatabaseError(QStringLiteral("'%1' does not fit scale %2").arg(d.ToString()).arg(Scale));
        return static_cast<Stored>(r->Unscaled());
    }
    TValue Decode(Stored s) const { return TDecimal(s, Scale); }
};

// Days as the julian day number; 1 January 2000 is 2451545.
struct TDateCodec
{
    using Stored = std::int32_t;
    Stored Encode(const TValue& v) const { return static_cast<Stored>(std::get<QDate>(v).toJulianDay()); }
    TValue Decode(Stored s) const { return QDate::fromJulianDay(s); }
};

struct TTimeCodec
{
    using Stored = std::int32_t;
    Stored Encode(const TValue& v) const { return std::get<QTime>(v).msecsSinceStartOfDay(); }
    TValue Decode(Stored s) const { return QTime::fromMSecsSinceStartOfDay(s); }
};

// Milliseconds since the start of the julian day count: no zone involved.
struct TDateTimeCodec
{
    using Stored = std::int64_t;
    static constexpr std::int64_t MsPerDay = 86400000;
    Stored Encode(const TValue& v) const
    {
        // The date and clock time are taken as they read. One second into 1 January 2000 is
        // 2451545 * 86400000 + 1000; Decode gets the day back by division and the 1000 ms as the
        // remainder, and labels the result UTC.
        const QDateTime& dt = std::get<QDateTime>(v);
        return dt.date().toJulianDay() * MsPerDay + dt.time().msecsSinceStartOfDay();
    }
    TValue Decode(Stored s) const
    {
        return QDateTime(QDate::fromJulianDay(s / MsPerDay),
                         QTime::fromMSecsSinceStartOfDay(static_cast<int>(s % MsPerDay)), Qt::UTC);
    }
};

} // namespace

class TColumn
{
public:
    virtual ~TColumn() = default;
    virtual TValue Get(std::size_t row) const = 0;
    // Each leaves the column unchanged when it raises.
    virtual void Insert(std::size_t row, const TValue& value) = 0;
    virtual void Set(std::size_t row, const TValue& value) = 0;
    // Also undoes an Insert in a failing TRecordStore::Insert, so it must not raise for a row that
    // exists.
    virtual void Erase(std::size_t row) = 0;
};

namespace {

template <typename Codec> class TFixedColumn final : public TColumn
{
public:
    explicit TFixedColumn(Codec codec = {}) : FCodec(codec) {}

    TValue Get(std::size_t row) const override
    {
        if (FNulls.Get(row))
            return std::monostate{};
        return FCodec.Decode(FData[row]);
    }

    void Insert(std::size_t row, const TValue& value) override
    {
        // Encoding may raise, so it comes before any change. A null row still gets a filler in
        // FData, which keeps both containers indexed by row.
        const bool null = IsNull(value);
        const Stored stored = null ? Stored{} : FCodec.Encode(value);
        FNulls.Insert(row, null);
        try {
            InsertAt(FData, row, stored);
        } catch (...) {
            FNulls.Erase(row);
            throw;
        }
    }

    void Set(std::size_t row, const TValue& value) override
    {
        const bool null = IsNull(value);
        FData[row] = null ? Stored{} : FCodec.Encode(value);
        FNulls.Set(row, null);
    }

    void Erase(std::size_t row) override
    {
        EraseAt(FData, row);
        FNulls.Erase(row);
    }

private:
    using Stored = typename Codec::Stored;
    Codec FCodec;
    std::vector<Stored> FData;
    TBitVector FNulls;
};

// Text as UTF-8 in one byte pool; replaced and deleted texts leave garbage in
// the pool until it exceeds half of it.
class TStringColumn final : public TColumn
{
public:
    TValue Get(std::size_t row) const override
    {
        if (FNulls.Get(row))
            return std::monostate{};
        return QString::fromUtf8(FPool.data() + FOffsets[row], static_cast<qsizetype>(FLengths[row]));
    }

    void Insert(std::size_t row, const TValue& value) override
    {
        // Has to run before oldSize is read, since compaction moves the end of the pool, where the
        // new text will start.
        CompactIfWasteful();
        const bool null = IsNull(value);
        const std::size_t oldSize = FPool.size();
        // If a step raises, those before it are undone in reverse: the offset, the null bit, then
        // the bytes at the pool's end. Otherwise offsets, lengths and nulls would disagree on the
        // number of rows.
        try {
            const std::uint32_t length = null ? 0 : Append(std::get<QString>(value));
            FNulls.Insert(row, null);
            try {
                InsertAt(FOffsets, row, static_cast<std::uint64_t>(oldSize));
                try {
                    InsertAt(FLengths, row, length);
                } catch (...) {
                    EraseAt(FOffsets, row);
                    throw;
                }
            } catch (...) {
                FNulls.Erase(row);
                throw;
            }
        } catch (...) {
            FPool.resize(oldSize);
            throw;
        }
    }

    void Set(std::size_t row, const TValue& value) override
    {
        const bool null = IsNull(value);
        // Storing the text a row already holds changes nothing; without this check each such
        // update would add garbage to the pool.
        if (!null && !FNulls.Get(row)) {
            const QByteArray utf8 = std::get<QString>(value).toUtf8();
            if (static_cast<std::size_t>(utf8.size()) == FLengths[row] &&
                std::equal(utf8.begin(), utf8.end(),
                           FPool.begin() + static_cast<std::ptrdiff_t>(FOffsets[row])))
                return;
        }
        CompactIfWasteful();
        const std::size_t oldSize = FPool.size();
        // The last step that can raise; the old text is counted as garbage only after it.
        const std::uint32_t length = null ? 0 : Append(std::get<QString>(value));
        FGarbage += FLengths[row];
        FOffsets[row] = oldSize;
        FLengths[row] = length;
        FNulls.Set(row, null);
    }

    void Erase(std::size_t row) override
    {
        // The length must be read before its entry goes. The bytes themselves wait for a
        // compaction by a later Insert or Set.
        FGarbage += FLengths[row];
        EraseAt(FOffsets, row);
        EraseAt(FLengths, row);
        FNulls.Erase(row);
    }

private:
    std::uint32_t Append(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        if (static_cast<std::uint64_t>(utf8.size()) > std::numeric_limits<std::uint32_t>::max())
            throw EDatabaseError(QStringLiteral("A text of %1 bytes is too long to store").arg(utf8.size()));
        FPool.insert(FPool.end(), utf8.begin(), utf8.end());
        return static_cast<std::uint32_t>(utf8.size());
    }

    // Runs before a change, never after one: if it raises, nothing has changed.
    void CompactIfWasteful()
    {
        // In a pool of 10000 bytes, 5000 of garbage are tolerated and 5001 are compacted; below
        // 4096 bytes the copying is never done.
        if (FGarbage < 4096 || FGarbage <= FPool.size() / 2)
            return;
        std::vector<char> pool;
        pool.reserve(FPool.size() - FGarbage);
        std::vector<std::uint64_t> offsets(FOffsets.size());
        for (std::size_t i = 0; i < FOffsets.size(); ++i) {
            offsets[i] = pool.size();
            const auto from = FPool.begin() + static_cast<std::ptrdiff_t>(FOffsets[i]);
            pool.insert(pool.end(), from, from + FLengths[i]);
        }
        // Swapping cannot raise, so pool and offsets change together. The lengths stay valid as
        // they are.
        FPool.swap(pool);
        FOffsets.swap(offsets);
        FGarbage = 0;
    }

    std::vector<char> FPool;
    std::vector<std::uint64_t> FOffsets;
    std::vector<std::uint32_t> FLengths;
    TBitVector FNulls;
    // Pool bytes that belong to no row: the pool's size is the sum of FLengths plus this.
    std::uint64_t FGarbage = 0;
};

std::unique_ptr<TColumn> MakeColumn(const TField& field)
{
    // Currency has a fixed scale of 4, while the BCD types take theirs from the field's Size.
    switch (field.DataType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
        return std::make_unique<TFixedColumn<TInt32Codec>>();
    case ftFloat:
        return std::make_unique<TFixedColumn<TDoubleCodec>>();
    case ftCurrency:
        return std::make_unique<TFixedColumn<TDecimalCodec<std::int64_t>>>(TDecimalCodec<std::int64_t>{4});
    case ftBCD:
    case ftFMTBcd:
        return std::make_unique<TFixedColumn<TDecimalCodec<TDecimal::Int>>>(
            TDecimalCodec<TDecimal::Int>{field.Size});
    case ftDate:
        return std::make_unique<TFixedColumn<TDateCodec>>();
    case ftTime:
        return std::make_unique<TFixedColumn<TTimeCodec>>();
    case ftDateTime:
        return std::make_unique<TFixedColumn<TDateTimeCodec>>();
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo:
        return std::make_unique<TStringColumn>();
    case ftUnknown:
        break;
    }
    throw EDatabaseError(QStringLiteral("Field '%1' has an unknown data type").arg(field.FieldName));
}

} // namespace

TRecordStore::TRecordStore(const std::vector<TField>& fields)
{
    FColumns.reserve(fields.size());
    for (const TField& f : fields)
        FColumns.push_back(MakeColumn(f));
}

// Defined here because deleting the columns through unique_ptr needs TColumn to be complete.
TRecordStore::~TRecordStore() = default;

TValue TRecordStore::Get(int row, int field) const
{
    return FColumns[static_cast<std::size_t>(field)]->Get(static_cast<std::size_t>(row));
}

std::vector<TValue> TRecordStore::Row(int row) const
{
    std::vector<TValue> values;
    values.reserve(FColumns.size());
    for (const auto& c : FColumns)
        values.push_back(c->Get(static_cast<std::size_t>(row)));
    return values;
}

void TRecordStore::Insert(int row, const std::vector<TValue>& values)
{
    const auto at = static_cast<std::size_t>(row);
    std::size_t done = 0;
    try {
        // done counts the columns that already hold the new row. If column 2 raises, columns 1 and
        // 0 erase it again and FCount is not touched.
        for (; done < FColumns.size(); ++done)
            FColumns[done]->Insert(at, values[done]);
    } catch (...) {
        while (done > 0)
            FColumns[--done]->Erase(at);
        throw;
    }
    ++FCount;
}

void TRecordStore::Update(int row, const std::vector<TValue>& values)
{
    const auto at = static_cast<std::size_t>(row);
    // Read before any column changes. These are values, not pool offsets, so a compaction in
    // between does not harm them.
    const std::vector<TValue> old = Row(row);
    std::size_t done = 0;
    try {
        for (; done < FColumns.size(); ++done)
            FColumns[done]->Set(at, values[done]);
    } catch (...) {
        while (done > 0) {
            --done;
            FColumns[done]->Set(at, old[done]);
        }
        throw;
    }
}

void TRecordStore::Remove(int row)
{
    // There is no undo path, since erasing an existing row does not raise.
    for (const auto& c : FColumns)
        c->Erase(static_cast<std::size_t>(row));
    --FCount;
}
