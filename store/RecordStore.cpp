#include "store/RecordStore.h"

#include "core/Errors.h"
#include "store/Columns.h"
#include "store/FieldKind.h"
#include "store/Utf8.h"

#include <QtGlobal>
#include <sys/mman.h>
#include <algorithm>
#include <limits>
#include <type_traits>

void TBits::Insert(std::size_t pos, bool bit)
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

void TBits::Erase(std::size_t pos)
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

void TBits::Set(std::size_t pos, bool bit)
{
    const std::uint64_t mask = std::uint64_t(1) << (pos % 64);
    if (bit)
        FWords[pos / 64] |= mask;
    else
        FWords[pos / 64] &= ~mask;
}

void TBits::Append(const TBits& other)
{
    const std::size_t words = (FSize + other.FSize + 63) / 64;
    const std::size_t shift = FSize % 64;
    const std::size_t at = FSize / 64;
    if (FWords.capacity() < words)
        FWords.reserve(words);
    if (shift == 0) {
        FWords.insert(FWords.end(), other.FWords.begin(), other.FWords.end());
    } else {
        // The bits past either end are zero, so a word's high part past the
        // last word is zero too.
        FWords.resize(words);
        for (std::size_t i = 0; i < other.FWords.size(); ++i) {
            FWords[at + i] |= other.FWords[i] << shift;
            if (at + i + 1 < words)
                FWords[at + i + 1] |= other.FWords[i] >> (64 - shift);
        }
    }
    FSize += other.FSize;
}

void TRankedBits::Append(const TRankedBits& other)
{
    const std::size_t from = FSize / 64;
    TBits::Append(other);
    if (FRanks.capacity() < FWords.size())
        FRanks.reserve(FWords.size());
    FRanks.resize(FWords.size());
    Rerank(from);
}

void TRankedBits::Insert(std::size_t pos, bool bit)
{
    if (FSize % 64 == 0)
        FRanks.push_back(0);
    try {
        TBits::Insert(pos, bit);
    } catch (...) {
        FRanks.pop_back();
        throw;
    }
    Rerank(pos / 64);
}

void TRankedBits::Erase(std::size_t pos)
{
    TBits::Erase(pos);
    FRanks.resize(FWords.size());
    Rerank(pos / 64);
}

void TRankedBits::Set(std::size_t pos, bool bit)
{
    TBits::Set(pos, bit);
    Rerank(pos / 64);
}

// The words before `fromWord` are as they were, so the count starts from the
// one before it: neither a new word's rank nor the old total can be trusted.
void TRankedBits::Rerank(std::size_t fromWord)
{
    fromWord = std::min(fromWord, FWords.size());
    std::size_t ones = fromWord == 0 ? 0
                                     : FRanks[fromWord - 1] +
                                           static_cast<std::size_t>(std::popcount(FWords[fromWord - 1]));
    for (std::size_t i = fromWord; i < FWords.size(); ++i) {
        FRanks[i] = static_cast<std::uint32_t>(ones);
        ones += static_cast<std::size_t>(std::popcount(FWords[i]));
    }
    FOnes = ones;
}

void* AllocateHuge(std::size_t bytes)
{
    constexpr std::size_t huge = TColumnAllocator<char>::Huge;
    const std::size_t rounded = (bytes + huge - 1) / huge * huge;
    void* p = std::aligned_alloc(huge, rounded);
    if (!p)
        throw std::bad_alloc();
    ::madvise(p, rounded, MADV_HUGEPAGE); // only advice: ordinary pages serve as well
    return p;
}

TColumnView TColumn::HeldView() const
{
    TColumnView v;
    v.Held = FHeld.Words();
    v.Ranks = FHeld.Ranks();
    return v;
}

void TBytePool::Reserve(std::size_t bytes)
{
    if (bytes <= FCapacity)
        return;
    TColumnAllocator<char> allocator;
    char* data = allocator.allocate(bytes);
    if (FSize != 0)
        std::memcpy(data, FData, FSize);
    allocator.deallocate(FData, FCapacity);
    FData = data;
    FCapacity = bytes;
}

void TBytePool::Append(const char* bytes, std::size_t size)
{
    if (size == 0)
        return;
    if (size > FCapacity - FSize)
        Reserve(std::max(FSize + size, 2 * FCapacity));
    AppendInRoom(bytes, size);
}

void TTextData::Grow(std::size_t size)
{
    // Half again rather than double: a loaded pool ends nearer its size.
    const std::size_t need = FPool.Size() + size;
    FPool.Reserve(std::max({need, FPool.Capacity() + FPool.Capacity() / 2, std::size_t(4096)}));
}

void TTextData::MoveAppend(TColumn& other)
{
    auto& o = static_cast<TTextData&>(other);
    const std::uint64_t base = FPool.Size();
    if (o.FPool.Size() != 0) {
        FPool.Reserve(FPool.Size() + o.FPool.Size());
        FPool.AppendInRoom(o.FPool.Data(), o.FPool.Size());
    }
    TBytePool().Swap(o.FPool);

    const std::size_t first = FOffsets.size();
    if (FOffsets.capacity() - first < o.FOffsets.size())
        FOffsets.reserve(first + o.FOffsets.size());
    FOffsets.insert(FOffsets.end(), o.FOffsets.begin(), o.FOffsets.end());
    for (std::size_t i = first; i < FOffsets.size(); ++i)
        FOffsets[i] += base;
    TColumnVector<std::uint64_t>().swap(o.FOffsets);

    if (FLengths.capacity() - FLengths.size() < o.FLengths.size())
        FLengths.reserve(FLengths.size() + o.FLengths.size());
    FLengths.insert(FLengths.end(), o.FLengths.begin(), o.FLengths.end());
    TColumnVector<std::uint32_t>().swap(o.FLengths);

    FHeld.Append(o.FHeld);
    o.FHeld.Free();
    FEmpty.Append(o.FEmpty);
    o.FEmpty.Free();
    FGarbage += o.FGarbage;
    o.FGarbage = 0;
}

namespace {

template <typename V, typename T> void InsertAt(V& v, std::size_t row, T value)
{
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(row), value);
}

template <typename V> void EraseAt(V& v, std::size_t row)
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

namespace {

// Values go in and out through their field's kind.
template <typename T> class TFixedColumn final : public TFixedData<T>
{
public:
    explicit TFixedColumn(const TField& field) : FField(field), FKind(FieldKind(field.DataType)) {}

    TValue Get(std::size_t row) const override
    {
        if (!FHeld.Get(row))
            return std::monostate{};
        return FKind.Value(FField, ToStored(FData[FHeld.Rank(row)]));
    }

    void Insert(std::size_t row, const TValue& value) override
    {
        const bool null = IsNull(value);
        const T stored = null ? T{} : Encode(value);
        const std::size_t at = row == FHeld.Size() ? FData.size() : FHeld.Rank(row);
        if (!null)
            InsertAt(FData, at, stored);
        try {
            FHeld.Insert(row, !null);
        } catch (...) {
            if (!null)
                EraseAt(FData, at);
            throw;
        }
    }

    void Set(std::size_t row, const TValue& value) override
    {
        const bool null = IsNull(value);
        const T stored = null ? T{} : Encode(value);
        const std::size_t k = FHeld.Rank(row);
        if (FHeld.Get(row)) {
            if (!null)
                FData[k] = stored;
            else
                EraseAt(FData, k);
        } else if (!null) {
            InsertAt(FData, k, stored);
        }
        FHeld.Set(row, !null);
    }

    void Erase(std::size_t row) override
    {
        if (FHeld.Get(row))
            EraseAt(FData, FHeld.Rank(row));
        FHeld.Erase(row);
    }

    TColumnView View() const override
    {
        TColumnView v = this->HeldView();
        v.Data = FData.data();
        return v;
    }

    std::size_t Bytes() const override { return FHeld.Bytes() + FData.capacity() * sizeof(T); }

private:
    using TFixedData<T>::FData;
    using TFixedData<T>::FHeld;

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

class TTextColumn final : public TTextData
{
public:
    TValue Get(std::size_t row) const override
    {
        if (!FHeld.Get(row))
            return FEmpty.Get(row) ? TValue(QString()) : TValue(std::monostate{});
        const std::size_t k = FHeld.Rank(row);
        return Utf8::Decode(QByteArrayView(FPool.Data() + FOffsets[k], static_cast<qsizetype>(FLengths[k])));
    }

    void Insert(std::size_t row, const TValue& value) override
    {
        CompactIfWasteful();
        const QByteArray utf8 = IsNull(value) ? QByteArray() : Encoded(std::get<QString>(value));
        const bool held = !utf8.isEmpty();
        const bool empty = !IsNull(value) && !held;
        const std::size_t k = row == FHeld.Size() ? FOffsets.size() : FHeld.Rank(row);
        const std::size_t oldSize = FPool.Size();
        FEmpty.Insert(row, empty);
        try {
            if (held) {
                FPool.Append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
                InsertSpan(k, oldSize, static_cast<std::size_t>(utf8.size()));
            }
            try {
                FHeld.Insert(row, held);
            } catch (...) {
                if (held) {
                    EraseAt(FOffsets, k);
                    EraseAt(FLengths, k);
                }
                throw;
            }
        } catch (...) {
            FPool.Truncate(oldSize);
            FEmpty.Erase(row);
            throw;
        }
    }

    void Set(std::size_t row, const TValue& value) override
    {
        const QByteArray utf8 = IsNull(value) ? QByteArray() : Encoded(std::get<QString>(value));
        const bool held = !utf8.isEmpty();
        const bool empty = !IsNull(value) && !held;
        const std::size_t k = FHeld.Rank(row);
        const bool wasHeld = FHeld.Get(row);
        if (wasHeld && held && static_cast<std::size_t>(utf8.size()) == FLengths[k] &&
            std::equal(utf8.begin(), utf8.end(), FPool.Data() + FOffsets[k]))
            return;
        if (held) {
            CompactIfWasteful();
            const std::size_t oldSize = FPool.Size();
            FPool.Append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            if (!wasHeld) {
                try {
                    InsertSpan(k, oldSize, static_cast<std::size_t>(utf8.size()));
                } catch (...) {
                    FPool.Truncate(oldSize);
                    throw;
                }
            } else {
                FGarbage += FLengths[k];
                FOffsets[k] = oldSize;
                FLengths[k] = static_cast<std::uint32_t>(utf8.size());
            }
        } else if (wasHeld) {
            Drop(k);
        }
        FHeld.Set(row, held);
        FEmpty.Set(row, empty);
    }

    void Erase(std::size_t row) override
    {
        if (FHeld.Get(row))
            Drop(FHeld.Rank(row));
        FHeld.Erase(row);
        FEmpty.Erase(row);
    }

    TColumnView View() const override
    {
        TColumnView v = HeldView();
        v.Empty = FEmpty.Words();
        v.Pool = FPool.Data();
        v.Offsets = FOffsets.data();
        v.Lengths = FLengths.data();
        return v;
    }

    void Reserve(std::size_t rows) override
    {
        FHeld.Reserve(rows);
        FEmpty.Reserve(rows);
    }
    void AppendNull() override { AppendNullText(); }

    std::size_t Bytes() const override
    {
        return FHeld.Bytes() + FEmpty.Bytes() + FPool.Capacity() + FOffsets.capacity() * sizeof(std::uint64_t) +
               FLengths.capacity() * sizeof(std::uint32_t);
    }

private:
    // The k-th held text leaves; its bytes become garbage.
    // The k-th held text's place in the pool; both lists grow or neither does.
    void InsertSpan(std::size_t k, std::size_t offset, std::size_t length)
    {
        InsertAt(FOffsets, k, static_cast<std::uint64_t>(offset));
        try {
            InsertAt(FLengths, k, static_cast<std::uint32_t>(length));
        } catch (...) {
            EraseAt(FOffsets, k);
            throw;
        }
    }

    void Drop(std::size_t k)
    {
        FGarbage += FLengths[k];
        EraseAt(FOffsets, k);
        EraseAt(FLengths, k);
    }

    // Values reach the store checked (CheckFieldValue, FitText): a text with
    // an unpaired surrogate or of more than MaxTextBytes never does.
    static QByteArray Encoded(const QString& text)
    {
        std::optional<QByteArray> utf8 = Utf8::Encode(text);
        if (!utf8)
            throw EDatabaseError(QStringLiteral("A text with an unpaired surrogate cannot be stored"));
        return std::move(*utf8);
    }

    // Runs before a change, never after one: if it raises, nothing has changed.
    void CompactIfWasteful()
    {
        if (FGarbage < 4096 || FGarbage <= FPool.Size() / 2)
            return;
        TBytePool pool;
        pool.Reserve(FPool.Size() - FGarbage);
        TColumnVector<std::uint64_t> offsets(FOffsets.size());
        for (std::size_t i = 0; i < FOffsets.size(); ++i) {
            offsets[i] = pool.Size();
            pool.AppendInRoom(FPool.Data() + FOffsets[i], FLengths[i]);
        }
        FPool.Swap(pool);
        FOffsets.swap(offsets);
        FGarbage = 0;
        ++FCompactions;
    }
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
    return std::make_unique<TTextColumn>();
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

std::size_t TRecordStore::Bytes() const
{
    std::size_t bytes = 0;
    for (const auto& c : FColumns)
        bytes += c->Bytes();
    return bytes;
}

std::size_t TRecordStore::TextCompactions() const
{
    std::size_t n = 0;
    for (const auto& c : FColumns)
        if (const auto* text = dynamic_cast<const TTextData*>(c.get()))
            n += text->Compactions();
    return n;
}

void TRecordStore::Reserve(std::size_t rows)
{
    for (const auto& c : FColumns)
        c->Reserve(rows);
}

void TRecordStore::Foresee(std::size_t all)
{
    for (const auto& c : FColumns)
        c->Foresee(static_cast<std::size_t>(FCount), all);
    ++FForesights;
}

void TRecordStore::MoveAppend(TRecordStore& other)
{
    Q_ASSERT(other.FColumns.size() == FColumns.size());
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        FColumns[i]->MoveAppend(*other.FColumns[i]);
    FCount += other.FCount;
    other.FCount = 0;
}
