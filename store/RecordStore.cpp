/*
 * Keeps a dataset's rows as one typed column per field and changes them a row at a time. A
 * fixed-size or decimal column is a dense vector of its non-null values plus a bitmap, and the
 * rank of a row's bit is the index of its value; a text column has a second bitmap for empty
 * strings and keeps spans into an append-only byte pool. The record store passes each row
 * operation to the columns in field order and undoes the finished ones when a later one raises.
 * That works because a column makes its checks and allocations before a change, or takes the
 * change back itself.
 */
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

// Opens a gap at pos and moves the later bits up by one. Inserting a 1 at bit 2 of 1011 keeps the
// low 11, moves the rest to give 10011, then sets bit 2 for 10111.
void TBits::Insert(std::size_t pos, bool bit)
{
    // A size that is a multiple of 64 means the last word is full, or there is none, so the bit
    // pushed out at the top needs a new word. This is the one step that can raise, and it comes
    // before any bit moves.
    if (FSize % 64 == 0)
        FWords.push_back(0);
    const std::size_t w = pos / 64;
    // Runs from the top down so that each word takes the top bit of the one below before that one
    // is shifted.
    for (std::size_t i = FSize / 64; i > w; --i)
        FWords[i] = (FWords[i] << 1) | (FWords[i - 1] >> 63);
    const std::uint64_t low = (std::uint64_t(1) << (pos % 64)) - 1;
    const std::uint64_t word = FWords[w];
    FWords[w] = (word & low) | ((word & ~low) << 1);
    ++FSize;
    Set(pos, bit);
}

// Closes the gap at pos: erasing bit 1 of 1011 keeps the low 1 and moves the rest down, giving
// 101. Each later word then hands its lowest bit to the top of the word before it. Zeros come in
// at the top, so the bits past the end stay zero, as Append needs.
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
    // Goes from 65 bits to 64, for example, where (64 + 63) / 64 = 1 word is enough for two held.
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
    // Whole words can be copied as they are. The case also has to be apart because the other
    // branch would shift by 64 - 0 = 64, which is undefined for a 64-bit word.
    if (shift == 0) {
        FWords.insert(FWords.end(), other.FWords.begin(), other.FWords.end());
    } else {
        // The bits past either end are zero, so a word's high part past the
        // last word is zero too.
        FWords.resize(words);
        for (std::size_t i = 0; i < other.FWords.size(); ++i) {
            FWords[at + i] |= other.FWords[i] << shift;
            // With 70 bits and 10 more, words is 2, shift 6 and at 1: the new bits go to word 1
            // from bit 6 up, and there is no word 2 to carry into.
            if (at + i + 1 < words)
                FWords[at + i + 1] |= other.FWords[i] >> (64 - shift);
        }
    }
    FSize += other.FSize;
}

void TRankedBits::Append(const TRankedBits& other)
{
    // Taken before the append changes FSize. The word that was partly filled may gain bits, so the
    // ranks after it have to be counted anew.
    const std::size_t from = FSize / 64;
    TBits::Append(other);
    if (FRanks.capacity() < FWords.size())
        FRanks.reserve(FWords.size());
    FRanks.resize(FWords.size());
    Rerank(from);
}

void TRankedBits::Insert(std::size_t pos, bool bit)
{
    // The rank list grows first, under the same condition as the word list in TBits::Insert. That
    // insert can raise only when it adds a word, so the pop_back in the handler always removes the
    // entry added here.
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
    // The erased bit may have been the only one in the last word, which is then gone: erasing bit
    // 64 of 65 asks for a recount from word 1 when one word is left. Rerank limits the start to
    // the word count and still brings FOnes up to date.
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
    // aligned_alloc wants a size that is a multiple of the alignment, and the rounding also lets
    // the advice below cover whole huge pages.
    const std::size_t rounded = (bytes + huge - 1) / huge * huge;
    void* p = std::aligned_alloc(huge, rounded);
    if (!p)
        throw std::bad_alloc();
    ::madvise(p, rounded, MADV_HUGEPAGE); // only advice: ordinary pages serve as well
    return p;
}

// Fills in what the fixed, decimal and text views share; each View adds its form and its data
// pointers.
TColumnView TColumn::HeldView() const
{
    TColumnView v;
    v.Held = FHeld.Words();
    v.Ranks = FHeld.Ranks();
    return v;
}

// The new block is allocated before the old one is touched, so a failed allocation leaves the pool
// as it was. Pointers into the old block, such as a view's Pool, end here.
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
    // Compares with the room left rather than adding first, which cannot wrap since FSize never
    // exceeds FCapacity. A pool of 100 bytes holding 90 grows to 200 for 20 more, but to 390 for
    // 300 more.
    if (size > FCapacity - FSize)
        Reserve(std::max(FSize + size, 2 * FCapacity));
    AppendInRoom(bytes, size);
}

// Makes room for size more bytes, and widens the offsets first if the pool is about to outgrow
// what narrow ones may address. Callers must therefore look at FWide after this call, not before.
void TTextData::Room(std::size_t size)
{
    // Half again rather than double: a loaded pool ends nearer its size.
    const std::size_t need = FPool.Size() + size;
    if (need <= FPool.Capacity())
        return;
    std::size_t want = std::max({need, FPool.Capacity() + FPool.Capacity() / 2, std::size_t(4096)});
    if (!FWide) {
        if (need > NarrowPoolBytes)
            Widen();
        else
            want = std::min(want, NarrowPoolBytes);
    }
    FPool.Reserve(want);
}

// Copies the 32-bit offsets into a 64-bit list built on the side, so a failed allocation leaves
// the column narrow and whole. The spans stay for their lengths; from here on OffsetOf and the
// views take places from FOffsets.
void TTextData::Widen()
{
    TColumnVector<std::uint64_t> offsets;
    offsets.reserve(FSpans.capacity());
    for (const TTextSpan& span : FSpans)
        offsets.push_back(span.Offset);
    FOffsets.swap(offsets);
    FWide = true;
    ++FWidenings;
}

// Puts the other pool's bytes after this one's, garbage included, so one shift by the old pool
// size corrects all of its offsets. With 1000 bytes here, a text at 20 there ends up at 1020. Each
// part of the other column is freed as soon as it has been copied and is no longer read.
void TTextData::MoveAppend(TColumn& other)
{
    auto& o = static_cast<TTextData&>(other);
    const std::uint64_t base = FPool.Size();
    // Decided before anything is appended. A narrow result needs both a narrow source, whose spans
    // hold real offsets, and a joint size that 32 bits can address.
    if (!FWide && (o.FWide || base + o.FPool.Size() > NarrowPoolBytes))
        Widen();
    if (o.FPool.Size() != 0) {
        FPool.Reserve(FPool.Size() + o.FPool.Size());
        FPool.AppendInRoom(o.FPool.Data(), o.FPool.Size());
    }
    // The temporary takes over the other pool and frees it at the end of the statement.
    TBytePool().Swap(o.FPool);

    const std::size_t first = FSpans.size();
    const std::size_t count = o.FSpans.size();
    if (FSpans.capacity() - first < count)
        FSpans.reserve(first + count);
    FSpans.insert(FSpans.end(), o.FSpans.begin(), o.FSpans.end());
    if (FWide) {
        if (FOffsets.capacity() - first < count)
            FOffsets.reserve(first + count);
        // Reads the source's spans or offsets, whichever it uses, so both have to outlive this
        // loop.
        for (std::size_t j = 0; j < count; ++j)
            FOffsets.push_back(base + o.OffsetOf(j));
    } else {
        for (std::size_t i = first; i < FSpans.size(); ++i)
            FSpans[i].Offset += static_cast<std::uint32_t>(base);
    }
    TColumnVector<TTextSpan>().swap(o.FSpans);
    TColumnVector<std::uint64_t>().swap(o.FOffsets);

    FHeld.Append(o.FHeld);
    o.FHeld.Free();
    FEmpty.Append(o.FEmpty);
    o.FEmpty.Free();
    FGarbage += o.FGarbage;
    o.FGarbage = 0;
}

// Moves the values to 128 bits through a vector built on the side, leaving the column as it was if
// memory runs out. The reserve has at least one place to spare for the value that made widening
// necessary.
void TDecimalData::Widen()
{
    TColumnVector<Int> wide;
    wide.reserve(std::max(FNarrow.capacity(), FNarrow.size() + 1));
    wide.insert(wide.end(), FNarrow.begin(), FNarrow.end());
    FWideData.swap(wide);
    TColumnVector<std::int64_t>().swap(FNarrow);
    FWide = true;
    ++FWidenings;
}

void TDecimalData::AppendWide(Int stored)
{
    if (!FWide)
        Widen();
    FWideData.push_back(stored);
}

void TDecimalData::MoveAppend(TColumn& other)
{
    auto& o = static_cast<TDecimalData&>(other);
    // Done before the copy below, so that a 128-bit value is never inserted into the 64-bit
    // vector. The opposite case, narrow into wide, converts each value without loss.
    if (!FWide && o.FWide)
        Widen();
    o.WithData([&](auto& theirs) {
        WithData([&](auto& ours) {
            // Exactly the room needed: a vector's doubling could take twice the values.
            if (ours.capacity() - ours.size() < theirs.size())
                ours.reserve(ours.size() + theirs.size());
            ours.insert(ours.end(), theirs.begin(), theirs.end());
        });
    });
    TColumnVector<std::int64_t>().swap(o.FNarrow);
    TColumnVector<Int>().swap(o.FWideData);
    FHeld.Append(o.FHeld);
    o.FHeld.Free();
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

// Takes the member of TStored that belongs to T: Float for double, Int for the integer types. The
// cast would cut a value too big for T, so the value must first have passed its kind's check in
// Encode.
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

// A fixed-size value in or out at a row of a column whose held values are
// `data` (of the column's held type, which `stored` fits). Each leaves the
// column unchanged when it raises.
template <typename V, typename T>
void InsertValue(V& data, TRankedBits& held, std::size_t row, bool null, T stored)
{
    // A row at the end has no bit yet, and when the size is a multiple of 64 not even a word for
    // Rank to read, so the place is the end of the data. Otherwise, with bits 1, 0, 1, a value
    // inserted at row 2 goes to data[1].
    const std::size_t at = row == held.Size() ? data.size() : held.Rank(row);
    if (!null)
        InsertAt(data, at, static_cast<typename V::value_type>(stored));
    try {
        held.Insert(row, !null);
    } catch (...) {
        // Taking the value out again needs no memory, so this undo cannot fail in its turn.
        if (!null)
            EraseAt(data, at);
        throw;
    }
}

// Handles the four changes between null and held with one rank: held to held overwrites, held to
// null removes, null to held inserts at k, and null to null leaves the data alone. Only the insert
// can need memory, and it comes before the bit changes, so a failure leaves data and bits in step.
template <typename V, typename T> void SetValue(V& data, TRankedBits& held, std::size_t row, bool null, T stored)
{
    const std::size_t k = held.Rank(row);
    if (held.Get(row)) {
        if (!null)
            data[k] = static_cast<typename V::value_type>(stored);
        else
            EraseAt(data, k);
    } else if (!null) {
        InsertAt(data, k, static_cast<typename V::value_type>(stored));
    }
    held.Set(row, !null);
}

template <typename V> void EraseValue(V& data, TRankedBits& held, std::size_t row)
{
    // The value goes first, while the row's bit is still there to give its rank.
    if (held.Get(row))
        EraseAt(data, held.Rank(row));
    held.Erase(row);
}

// A value's stored form through its field's kind; raises when it does not fit.
TStored Encode(const TField& field, const TFieldKind& kind, const TValue& value)
{
    TStored stored;
    if (kind.Store(field, value, stored) != TFit::Fits)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot store this value").arg(field.FieldName));
    return stored;
}

// Values go in and out through their field's kind.
template <typename T> class TFixedColumn final : public TFixedData<T>
{
public:
    explicit TFixedColumn(const TField& field) : FField(field), FKind(FieldKind(field.DataType)) {}

    TValue Get(std::size_t row) const override
    {
        if (!FHeld.Get(row))
            return std::monostate{};
        // The value goes back to its stored form first, so the kind works the same whether the
        // column keeps 16 bits or 64.
        return FKind.Value(FField, ToStored(FData[FHeld.Rank(row)]));
    }

    void Insert(std::size_t row, const TValue& value) override
    {
        const bool null = IsNull(value);
        // Encode runs while the arguments are worked out, so a value that does not fit raises
        // before the column is touched. For a null, T{} only fills the parameter and is not
        // stored.
        InsertValue(FData, FHeld, row, null, null ? T{} : FromStored<T>(Encode(FField, FKind, value)));
    }

    void Set(std::size_t row, const TValue& value) override
    {
        const bool null = IsNull(value);
        SetValue(FData, FHeld, row, null, null ? T{} : FromStored<T>(Encode(FField, FKind, value)));
    }

    void Erase(std::size_t row) override { EraseValue(FData, FHeld, row); }

    TColumnView View() const override
    {
        TColumnView v = this->HeldView();
        v.Form = TFixedData<T>::Held;
        v.Data = FData.data();
        return v;
    }

    std::size_t Bytes() const override { return FHeld.Bytes() + FData.capacity() * sizeof(T); }

private:
    using TFixedData<T>::FData;
    using TFixedData<T>::FHeld;

    TField FField;
    const TFieldKind& FKind;
};

class TDecimalColumn final : public TDecimalData
{
public:
    explicit TDecimalColumn(const TField& field) : FField(field), FKind(FieldKind(field.DataType)) {}

    TValue Get(std::size_t row) const override
    {
        if (!FHeld.Get(row))
            return std::monostate{};
        TStored stored;
        // The conversion to Int gives the lambda one return type for both the 64-bit and the
        // 128-bit vector.
        stored.Int = WithData([&](const auto& data) { return Int(data[FHeld.Rank(row)]); });
        return FKind.Value(FField, stored);
    }

    void Insert(std::size_t row, const TValue& value) override
    {
        const bool null = IsNull(value);
        // Has to be finished before WithData picks a vector, since Fit may move all the values
        // from the narrow one to the wide one.
        const Int stored = null ? 0 : Fit(Encode(FField, FKind, value).Int);
        WithData([&](auto& data) { InsertValue(data, FHeld, row, null, stored); });
    }

    void Set(std::size_t row, const TValue& value) override
    {
        const bool null = IsNull(value);
        const Int stored = null ? 0 : Fit(Encode(FField, FKind, value).Int);
        WithData([&](auto& data) { SetValue(data, FHeld, row, null, stored); });
    }

    void Erase(std::size_t row) override
    {
        WithData([&](auto& data) { EraseValue(data, FHeld, row); });
    }

    TColumnView View() const override
    {
        TColumnView v = HeldView();
        v.Form = Form();
        v.Data = FWide ? static_cast<const void*>(FWideData.data()) : static_cast<const void*>(FNarrow.data());
        return v;
    }

    std::size_t Bytes() const override
    {
        return FHeld.Bytes() + FNarrow.capacity() * sizeof(std::int64_t) + FWideData.capacity() * sizeof(Int);
    }

private:
    // A value the column can hold as it is, or once widened (which happens
    // before anything changes).
    Int Fit(Int stored)
    {
        // 2^63, one more than a signed 64-bit integer holds, would bring this about. If the change
        // then fails, the column stays wide but its values are the same.
        if (!FWide && !FitsNarrow(stored))
            Widen();
        return stored;
    }

    TField FField;
    const TFieldKind& FKind;
};

class TTextColumn final : public TTextData
{
public:
    TValue Get(std::size_t row) const override
    {
        // A null and an empty text both have a clear held bit; the second bitmap tells them apart.
        if (!FHeld.Get(row))
            return FEmpty.Get(row) ? TValue(QString()) : TValue(std::monostate{});
        return Utf8::Decode(HeldText(FHeld.Rank(row)));
    }

    // Changes the empty bits, the pool, the spans and the held bits in that order. A failure
    // undoes the steps already taken: the inner handler takes out the span, the outer one cuts the
    // pool back and removes the empty bit.
    void Insert(std::size_t row, const TValue& value) override
    {
        // Has to come before oldSize is read, because compacting shortens the pool and moves the
        // texts in it.
        CompactIfWasteful();
        const QByteArray utf8 = IsNull(value) ? QByteArray() : Encoded(std::get<QString>(value));
        const bool held = !utf8.isEmpty();
        const bool empty = !IsNull(value) && !held;
        const std::size_t k = row == FHeld.Size() ? FSpans.size() : FHeld.Rank(row);
        const std::size_t oldSize = FPool.Size();
        FEmpty.Insert(row, empty);
        try {
            if (held) {
                AppendToPool(utf8);
                InsertSpan(k, oldSize, static_cast<std::size_t>(utf8.size()));
            }
            try {
                FHeld.Insert(row, held);
            } catch (...) {
                if (held)
                    Unspan(k);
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
        // Storing the same text again would only add a copy to the pool and turn the old one into
        // garbage.
        if (wasHeld && held && QByteArrayView(utf8) == HeldText(k))
            return;
        if (held) {
            // Compacting keeps the spans in order, so the k found above still names the same text.
            CompactIfWasteful();
            const std::size_t oldSize = FPool.Size();
            AppendToPool(utf8);
            if (!wasHeld) {
                try {
                    InsertSpan(k, oldSize, static_cast<std::size_t>(utf8.size()));
                } catch (...) {
                    FPool.Truncate(oldSize);
                    throw;
                }
            } else {
                // The old bytes stay in the pool and are only counted, which has to happen before
                // the span with their length is overwritten. Nothing from here on allocates, so
                // this branch needs no undo.
                FGarbage += FSpans[k].Length;
                FSpans[k] = {static_cast<std::uint32_t>(oldSize), static_cast<std::uint32_t>(utf8.size())};
                if (FWide)
                    FOffsets[k] = oldSize;
            }
        } else if (wasHeld) {
            Drop(k);
        }
        FHeld.Set(row, held);
        FEmpty.Set(row, empty);
    }

    // Needs no memory, which lets TRecordStore::Insert use it to take back a row. The text is
    // dropped while the row's bit can still give its rank; the pool is left for a later Insert or
    // Set to compact.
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
        v.Form = THeldForm::Text;
        v.Empty = FEmpty.Words();
        v.Pool = FPool.Data();
        v.Spans = FSpans.data();
        // A null pointer tells the view's readers to use the 32-bit offsets in the spans.
        v.Offsets = FWide ? FOffsets.data() : nullptr;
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
        return FHeld.Bytes() + FEmpty.Bytes() + FPool.Capacity() + FSpans.capacity() * sizeof(TTextSpan) +
               FOffsets.capacity() * sizeof(std::uint64_t);
    }

private:
    void AppendToPool(const QByteArray& utf8)
    {
        const auto size = static_cast<std::size_t>(utf8.size());
        Room(size);
        FPool.AppendInRoom(utf8.constData(), size);
    }

    // The k-th held text's place in the pool; the lists grow or none does.
    void InsertSpan(std::size_t k, std::size_t offset, std::size_t length)
    {
        // In a wide column the cast may cut the offset; the full one goes into FOffsets below.
        InsertAt(FSpans, k, TTextSpan{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length)});
        if (!FWide)
            return;
        try {
            InsertAt(FOffsets, k, static_cast<std::uint64_t>(offset));
        } catch (...) {
            EraseAt(FSpans, k);
            throw;
        }
    }

    void Unspan(std::size_t k)
    {
        EraseAt(FSpans, k);
        if (FWide)
            EraseAt(FOffsets, k);
    }

    // The k-th held text leaves; its bytes become garbage.
    void Drop(std::size_t k)
    {
        FGarbage += FSpans[k].Length;
        Unspan(k);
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

    // Runs before a change, never after one: if it raises, nothing has
    // changed. A pool that fits a narrow one again is made narrow.
    void CompactIfWasteful()
    {
        // Rewrites only when garbage is at least 4096 bytes and more than half the pool: of 10000
        // bytes, 5000 of garbage stay and 5001 are cleared. The copying is thus paid for by the
        // many bytes dropped before it.
        if (FGarbage < 4096 || FGarbage <= FPool.Size() / 2)
            return;
        // The room for all live texts is made once from this figure, so FGarbage has to count each
        // replaced or dropped text exactly once.
        const std::size_t size = FPool.Size() - FGarbage;
        const bool wide = size > NarrowPoolBytes;
        TBytePool pool;
        pool.Reserve(size);
        TColumnVector<TTextSpan> spans(FSpans.size());
        TColumnVector<std::uint64_t> offsets(wide ? FSpans.size() : 0);
        for (std::size_t i = 0; i < FSpans.size(); ++i) {
            const std::size_t at = pool.Size();
            pool.AppendInRoom(FPool.Data() + OffsetOf(i), FSpans[i].Length);
            spans[i] = {static_cast<std::uint32_t>(at), FSpans[i].Length};
            if (wide)
                offsets[i] = at;
        }
        // The new pool and lists are complete by now, and swaps do not allocate, so the column
        // goes from the old state to the new one with no failure between.
        FPool.Swap(pool);
        FSpans.swap(spans);
        FOffsets.swap(offsets);
        FWide = wide;
        FGarbage = 0;
        ++FCompactions;
    }
};

// Picks the column class from the kind's stored form. An unknown type raises here, while the store
// is being built, rather than at the first value.
std::unique_ptr<TColumn> MakeColumn(const TField& field)
{
    if (field.DataType == ftUnknown || !FindFieldKind(field.DataType))
        throw EDatabaseError(QStringLiteral("Field '%1' has an unknown data type").arg(field.FieldName));
    const TFieldKind& kind = FieldKind(field.DataType);
    switch (kind.Form()) {
    case TStoredForm::Int32:
        // Kinds that share the Int32 form can differ in range; those whose values fit 16 bits take
        // half the memory.
        if (HeldIn16Bits(kind.BinaryCode()))
            return std::make_unique<TFixedColumn<std::int16_t>>(field);
        return std::make_unique<TFixedColumn<std::int32_t>>(field);
    case TStoredForm::Int64:
        return std::make_unique<TFixedColumn<std::int64_t>>(field);
    case TStoredForm::Int128:
        return std::make_unique<TDecimalColumn>(field);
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

// Defined here because the header only declares TColumn, and deleting the columns needs the whole
// type.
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

// Needs one value per field and a row from 0 to Count(). If the third column raises, done is 2 and
// columns 1 and 0 lose the row again; the third has already restored itself. FCount goes up only
// when all have the row.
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
    // Read before the first Set, as the columns keep no earlier values to go back to.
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

// Needs no undo, since erasing from a column allocates nothing.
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

std::size_t TRecordStore::Widenings() const
{
    std::size_t n = 0;
    for (const auto& c : FColumns)
        n += c->Widenings();
    return n;
}

std::size_t TRecordStore::TextCompactions() const
{
    std::size_t n = 0;
    // Only text columns have a pool to compact, so the others are passed over.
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

// FCount must already include the rows that have come, since the columns get it as the count so
// far.
void TRecordStore::Foresee(std::size_t all)
{
    for (const auto& c : FColumns)
        c->Foresee(static_cast<std::size_t>(FCount), all);
    ++FForesights;
}

// Columns are paired by position and each casts its partner to its own class, so the fields must
// match in type and order, not just in number; the assert checks the number, and only in debug
// builds. The joint count has to stay within MaxRows, as FCount is an int.
void TRecordStore::MoveAppend(TRecordStore& other)
{
    Q_ASSERT(other.FColumns.size() == FColumns.size());
    for (std::size_t i = 0; i < FColumns.size(); ++i)
        FColumns[i]->MoveAppend(*other.FColumns[i]);
    FCount += other.FCount;
    other.FCount = 0;
}
