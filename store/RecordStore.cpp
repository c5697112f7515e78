#include "store/RecordStore.h"

#include "core/Errors.h"
#include "store/FieldKind.h"
#include "store/Utf8.h"

#include <QtGlobal>
#include <limits>
#include <type_traits>

namespace {

// One bit a row; bits past the end are kept zero.
class TBitVector
{
public:
    bool Get(std::size_t i) const { return (FWords[i / 64] >> (i % 64)) & 1U; }

    void Set(std::size_t i, bool bit)
    {
        const std::uint64_t mask = std::uint64_t(1) << (i % 64);
        if (bit)
            FWords[i / 64] |= mask;
        else
            FWords[i / 64] &= ~mask;
    }

    void PushBack(bool bit)
    {
        if (FSize % 64 == 0)
            FWords.push_back(0);
        if (bit)
            FWords[FSize / 64] |= std::uint64_t(1) << (FSize % 64);
        ++FSize;
    }

    void Reserve(std::size_t bits) { FWords.reserve((bits + 63) / 64); }
    const std::uint64_t* Words() const { return FWords.data(); }

    void Insert(std::size_t pos, bool bit)
    {
        if (FSize % 64 == 0)
            FWords.push_back(0);
        const std::size_t w = pos / 64;
        for (std::size_t i = FSize / 64; i > w; --i)
            FWords[i] = (FWords[i] << 1) | (FWords[i - 1] >> 63);
        const std::uint64_t low = (std::uint64_t(1) << (pos % 64)) - 1;
        const std::uint64_t word = FWords[w];
        FWords[w] = (word & low) | ((word & ~low) << 1);
        ++FSize;
        Set(pos, bit);
    }

    void Erase(std::size_t pos)
    {
        const std::size_t w = pos / 64;
        const std::uint64_t low = (std::uint64_t(1) << (pos % 64)) - 1;
        const std::uint64_t word = FWords[w];
        FWords[w] = (word & low) | ((word >> 1) & ~low);
        for (std::size_t i = w; i + 1 < FWords.size(); ++i) {
            FWords[i] |= (FWords[i + 1] & 1U) << 63;
            FWords[i + 1] >>= 1;
        }
        --FSize;
        if (FWords.size() > (FSize + 63) / 64)
            FWords.pop_back();
    }

private:
    std::vector<std::uint64_t> FWords;
    std::size_t FSize = 0;
};

template <typename T> void InsertAt(std::vector<T>& v, std::size_t row, T value)
{
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(row), value);
}

template <typename T> void EraseAt(std::vector<T>& v, std::size_t row)
{
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(row));
}

template <typename T> T FromStored(const TStored& s)
{
    if constexpr (std::is_same_v<T, double>)
        return s.Float;
    else
        return static_cast<T>(s.Int);
}

template <typename T> TStored ToStored(T v)
{
    TStored s;
    if constexpr (std::is_same_v<T, double>)
        s.Float = v;
    else
        s.Int = v;
    return s;
}

} // namespace

class TColumn
{
public:
    virtual ~TColumn() = default;
    virtual TValue Get(std::size_t row) const = 0;
    // Each leaves the column unchanged when it raises.
    virtual void Insert(std::size_t row, const TValue& value) = 0;
    virtual void Set(std::size_t row, const TValue& value) = 0;
    virtual void Erase(std::size_t row) = 0;
    virtual TColumnView View() const = 0;
    virtual void Reserve(std::size_t rows) = 0;
    virtual std::size_t RowBytes() const = 0;
    virtual void AppendNull() = 0;
    virtual void AppendStored(const TStored& stored) = 0;
};

namespace {

// The values of a fixed-size type as stored, whatever they mean.
template <typename T> class TFixedStore : public TColumn
{
public:
    void Append(T stored)
    {
        FData.push_back(stored);
        FNulls.PushBack(false);
    }
    void AppendStored(const TStored& stored) override { Append(FromStored<T>(stored)); }
    void AppendNull() override
    {
        FData.push_back(T{});
        FNulls.PushBack(true);
    }
    TColumnView View() const override { return {FNulls.Words(), FData.data()}; }
    void Reserve(std::size_t rows) override
    {
        FData.reserve(rows);
        FNulls.Reserve(rows);
    }
    std::size_t RowBytes() const override { return sizeof(T); }

protected:
    std::vector<T> FData;
    TBitVector FNulls;
};

// Values go in and out through their field's kind.
template <typename T> class TFixedColumn final : public TFixedStore<T>
{
public:
    explicit TFixedColumn(const TField& field) : FField(field), FKind(FieldKind(field.DataType)) {}

    TValue Get(std::size_t row) const override
    {
        if (FNulls.Get(row))
            return std::monostate{};
        return FKind.Value(FField, ToStored(FData[row]));
    }

    void Insert(std::size_t row, const TValue& value) override
    {
        const bool null = IsNull(value);
        const T stored = null ? T{} : Encode(value);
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
        FData[row] = null ? T{} : Encode(value);
        FNulls.Set(row, null);
    }

    void Erase(std::size_t row) override
    {
        EraseAt(FData, row);
        FNulls.Erase(row);
    }

private:
    using TFixedStore<T>::FData;
    using TFixedStore<T>::FNulls;

    T Encode(const TValue& value) const
    {
        TStored stored;
        if (FKind.Store(FField, value, stored) != TFit::Fits)
            throw EDatabaseError(QStringLiteral("Field '%1' cannot store this value").arg(FField.FieldName));
        return FromStored<T>(stored);
    }

    TField FField;
    const TFieldKind& FKind;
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
        return Utf8::Decode(QByteArrayView(FPool.data() + FOffsets[row], static_cast<qsizetype>(FLengths[row])));
    }

    void Insert(std::size_t row, const TValue& value) override
    {
        CompactIfWasteful();
        const bool null = IsNull(value);
        const std::size_t oldSize = FPool.size();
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
        if (!null && !FNulls.Get(row)) {
            const QByteArray utf8 = Encoded(std::get<QString>(value));
            if (static_cast<std::size_t>(utf8.size()) == FLengths[row] &&
                std::equal(utf8.begin(), utf8.end(),
                           FPool.begin() + static_cast<std::ptrdiff_t>(FOffsets[row])))
                return;
        }
        CompactIfWasteful();
        const std::size_t oldSize = FPool.size();
        const std::uint32_t length = null ? 0 : Append(std::get<QString>(value));
        FGarbage += FLengths[row];
        FOffsets[row] = oldSize;
        FLengths[row] = length;
        FNulls.Set(row, null);
    }

    TColumnView View() const override
    {
        return {FNulls.Words(), nullptr, FPool.data(), FOffsets.data(), FLengths.data()};
    }

    void Reserve(std::size_t rows) override
    {
        FOffsets.reserve(rows);
        FLengths.reserve(rows);
        FNulls.Reserve(rows);
    }

    std::size_t RowBytes() const override { return sizeof(std::uint64_t) + sizeof(std::uint32_t); }

    void AppendNull() override { Push(0, true); }
    void AppendStored(const TStored&) override { Q_ASSERT(false); }

    void AppendText(QByteArrayView utf8)
    {
        CheckLength(static_cast<std::uint64_t>(utf8.size()));
        const std::size_t offset = FPool.size();
        FPool.insert(FPool.end(), utf8.begin(), utf8.end());
        Push(offset, false);
        FLengths.back() = static_cast<std::uint32_t>(utf8.size());
    }

    void Erase(std::size_t row) override
    {
        FGarbage += FLengths[row];
        EraseAt(FOffsets, row);
        EraseAt(FLengths, row);
        FNulls.Erase(row);
    }

private:
    static void CheckLength(std::uint64_t bytes)
    {
        if (bytes > std::numeric_limits<std::uint32_t>::max())
            throw EDatabaseError(QStringLiteral("A text of %1 bytes is too long to store").arg(bytes));
    }

    void Push(std::size_t offset, bool null)
    {
        FOffsets.push_back(offset);
        FLengths.push_back(0);
        FNulls.PushBack(null);
    }

    // Values reach the store checked: a text with an unpaired surrogate never does.
    static QByteArray Encoded(const QString& text)
    {
        std::optional<QByteArray> utf8 = Utf8::Encode(text);
        if (!utf8)
            throw EDatabaseError(QStringLiteral("A text with an unpaired surrogate cannot be stored"));
        return std::move(*utf8);
    }

    std::uint32_t Append(const QString& text)
    {
        const QByteArray utf8 = Encoded(text);
        CheckLength(static_cast<std::uint64_t>(utf8.size()));
        FPool.insert(FPool.end(), utf8.begin(), utf8.end());
        return static_cast<std::uint32_t>(utf8.size());
    }

    // Runs before a change, never after one: if it raises, nothing has changed.
    void CompactIfWasteful()
    {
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
        FPool.swap(pool);
        FOffsets.swap(offsets);
        FGarbage = 0;
    }

    std::vector<char> FPool;
    std::vector<std::uint64_t> FOffsets;
    std::vector<std::uint32_t> FLengths;
    TBitVector FNulls;
    std::uint64_t FGarbage = 0;
};

std::unique_ptr<TColumn> MakeColumn(const TField& field)
{
    if (field.DataType == ftUnknown || !FindFieldKind(field.DataType))
        throw EDatabaseError(QStringLiteral("Field '%1' has an unknown data type").arg(field.FieldName));
    switch (FieldKind(field.DataType).Form()) {
    case TStoredForm::Int32:
        return std::make_unique<TFixedColumn<std::int32_t>>(field);
    case TStoredForm::Int64:
        return std::make_unique<TFixedColumn<std::int64_t>>(field);
    case TStoredForm::Int128:
        return std::make_unique<TFixedColumn<TDecimal::Int>>(field);
    case TStoredForm::Double:
        return std::make_unique<TFixedColumn<double>>(field);
    case TStoredForm::Text:
        break;
    }
    return std::make_unique<TStringColumn>();
}

} // namespace

TRecordStore::TRecordStore(const std::vector<TField>& fields)
{
    FColumns.reserve(fields.size());
    for (const TField& f : fields)
        FColumns.push_back(MakeColumn(f));
}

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
    for (const auto& c : FColumns)
        c->Erase(static_cast<std::size_t>(row));
    --FCount;
}

TColumnView TRecordStore::View(int field) const
{
    return FColumns[static_cast<std::size_t>(field)]->View();
}

void TRecordStore::Reserve(std::size_t rows)
{
    for (const auto& c : FColumns)
        c->Reserve(rows);
}

std::size_t TRecordStore::RowBytes() const
{
    std::size_t bytes = 0;
    for (const auto& c : FColumns)
        bytes += c->RowBytes();
    return bytes;
}

void TRecordStore::AppendNull(int field)
{
    FColumns[static_cast<std::size_t>(field)]->AppendNull();
}

template <typename T> void TRecordStore::AppendFixed(int field, T stored)
{
    TColumn* column = FColumns[static_cast<std::size_t>(field)].get();
    Q_ASSERT(dynamic_cast<TFixedStore<T>*>(column));
    static_cast<TFixedStore<T>*>(column)->Append(stored);
}

template void TRecordStore::AppendFixed(int, std::int32_t);
template void TRecordStore::AppendFixed(int, double);
template void TRecordStore::AppendFixed(int, std::int64_t);
template void TRecordStore::AppendFixed(int, TDecimal::Int);

void TRecordStore::AppendText(int field, QByteArrayView utf8)
{
    TColumn* column = FColumns[static_cast<std::size_t>(field)].get();
    Q_ASSERT(dynamic_cast<TStringColumn*>(column));
    static_cast<TStringColumn*>(column)->AppendText(utf8);
}

void TRecordStore::AppendStored(int field, const TStored& stored)
{
    FColumns[static_cast<std::size_t>(field)]->AppendStored(stored);
}

void TRecordStore::AppendValue(int field, const TValue& value)
{
    FColumns[static_cast<std::size_t>(field)]->Insert(static_cast<std::size_t>(FCount), value);
}
