#pragma once

// The record store's columns, for the store itself and for the packet readers,
// which append to them directly (see TRecordStore).

#include "store/FieldKind.h"
#include "store/Rank.h"
#include "store/RecordStore.h"
#include "store/Value.h"

#include <QByteArrayView>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

// Memory aligned to and rounded up to 2 MiB, advised as huge pages; raises
// std::bad_alloc when there is none.
void* AllocateHuge(std::size_t bytes);

// Allocates a column's large vectors on transparent huge pages where the
// system offers them: a loaded column's memory is touched once, page by page,
// and a 4 KiB page fault costs more than reading the bytes that fill it.
template <typename T> struct TColumnAllocator
{
    using value_type = T;
    static constexpr std::size_t Huge = std::size_t(2) << 20;

    TColumnAllocator() = default;
    template <typename U> TColumnAllocator(const TColumnAllocator<U>&) {}

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < Huge)
            return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(AllocateHuge(bytes));
    }
    void deallocate(T* p, std::size_t n)
    {
        if (n * sizeof(T) < Huge)
            ::operator delete(p);
        else
            std::free(p);
    }
    template <typename U> bool operator==(const TColumnAllocator<U>&) const { return true; }
};

template <typename T> using TColumnVector = std::vector<T, TColumnAllocator<T>>;

// A text column's bytes. Unlike a vector's, they are not zeroed when the
// pool grows: each byte is written once, by the copy that gives it its value.
class TBytePool
{
public:
    TBytePool() = default;
    ~TBytePool() { TColumnAllocator<char>().deallocate(FData, FCapacity); }
    TBytePool(const TBytePool&) = delete;
    TBytePool& operator=(const TBytePool&) = delete;

    const char* Data() const { return FData; }
    std::size_t Size() const { return FSize; }
    std::size_t Capacity() const { return FCapacity; }
    // Raises std::bad_alloc before changing anything.
    void Reserve(std::size_t bytes);
    // The caller has made room (Capacity() - Size() >= size).
    [[gnu::always_inline]] void AppendInRoom(const char* bytes, std::size_t size)
    {
        std::memcpy(FData + FSize, bytes, size);
        FSize += size;
    }
    // Grows as a vector does; raises before changing anything.
    void Append(const char* bytes, std::size_t size);
    void Truncate(std::size_t size) { FSize = size; }
    void Swap(TBytePool& other) noexcept
    {
        std::swap(FData, other.FData);
        std::swap(FSize, other.FSize);
        std::swap(FCapacity, other.FCapacity);
    }

private:
    char* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
};

// One bit a row. Bits past the end are kept zero.
class TBits
{
public:
    bool Get(std::size_t i) const { return (FWords[i / 64] >> (i % 64)) & 1U; }
    std::size_t Size() const { return FSize; }

    [[gnu::always_inline]] void PushBack(bool bit)
    {
        const std::size_t at = FSize % 64;
        if (at == 0)
            FWords.push_back(std::uint64_t(bit));
        else
            FWords.back() |= std::uint64_t(bit) << at;
        ++FSize;
    }
    void Reserve(std::size_t bits) { FWords.reserve((bits + 63) / 64); }

    // Insert raises only before changing anything; the others never raise.
    void Insert(std::size_t pos, bool bit);
    void Erase(std::size_t pos);
    void Set(std::size_t pos, bool bit);
    // Other's bits after these, a word at a time; may raise std::bad_alloc
    // part way.
    void Append(const TBits& other);
    void Free() { *this = TBits(); }

    const std::uint64_t* Words() const { return FWords.data(); }
    std::size_t Bytes() const { return FWords.capacity() * sizeof(std::uint64_t); }

protected:
    TColumnVector<std::uint64_t> FWords;
    std::size_t FSize = 0;
};

// Bits with, for each 64 of them, how many bits before them are set, so that
// a set bit's place among the set bits (its rank) costs a load and a popcount.
class TRankedBits : public TBits
{
public:
    std::size_t Rank(std::size_t i) const { return RankOf(FWords.data(), FRanks.data(), i); }

    [[gnu::always_inline]] void PushBack(bool bit)
    {
        if (FSize % 64 == 0)
            FRanks.push_back(static_cast<std::uint32_t>(FOnes));
        TBits::PushBack(bit);
        FOnes += bit;
    }
    void Reserve(std::size_t bits)
    {
        TBits::Reserve(bits);
        FRanks.reserve((bits + 63) / 64);
    }

    void Insert(std::size_t pos, bool bit);
    void Erase(std::size_t pos);
    void Set(std::size_t pos, bool bit);
    void Append(const TRankedBits& other);
    void Free() { *this = TRankedBits(); }

    const std::uint32_t* Ranks() const { return FRanks.data(); }
    std::size_t Bytes() const { return TBits::Bytes() + FRanks.capacity() * sizeof(std::uint32_t); }

private:
    void Rerank(std::size_t fromWord);

    TColumnVector<std::uint32_t> FRanks;
    std::size_t FOnes = 0;
};

// A column: its cells' bits and the values of the cells that hold one, in row
// order, so a null (or an empty text) costs a bit or two, not a value.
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
    virtual std::size_t Bytes() const = 0;
    virtual void Reserve(std::size_t rows) { FHeld.Reserve(rows); }
    virtual void AppendNull() { FHeld.PushBack(false); }
    // After the first `done` of `all` rows were appended: room for the rest
    // as those rows foretell them, so that the vectors do not grow (and copy)
    // step by step. Room is only reserved: what is never filled costs no
    // memory in use.
    virtual void Foresee(std::size_t done, std::size_t all) = 0;
    // A null of a fixed-size type (TTextData::AppendNullText for texts).
    void AppendNoValue() { FHeld.PushBack(false); }
    // Fixed-size types only.
    virtual void AppendStored(const TStored& stored) = 0;
    // Other's rows after these; other is a column of the same type and is
    // left empty, its memory freed. A failure part way leaves this column fit
    // only to be destroyed.
    virtual void MoveAppend(TColumn& other) = 0;
    // How the column holds its values now.
    virtual THeldForm Form() const = 0;
    // How many times it was widened in place (THeldForm).
    std::size_t Widenings() const { return FWidenings; }

protected:
    // `size` after `done` rows, scaled to `all`, with a little to spare.
    static std::size_t Foretold(std::size_t size, std::size_t done, std::size_t all)
    {
        return done == 0 ? size : static_cast<std::size_t>(static_cast<double>(size) * static_cast<double>(all) /
                                                           static_cast<double>(done) * 1.01) + 64;
    }
    // A view of the bits, the values to be added.
    TColumnView HeldView() const;

    TRankedBits FHeld; // bit set: the row has a stored value
    std::size_t FWidenings = 0;
};

// A fixed-size type's stored values (TStoredForm), whatever they mean.
template <typename T> class TFixedData : public TColumn
{
public:
    static constexpr THeldForm Held = std::is_same_v<T, double>               ? THeldForm::Double
                                      : std::is_same_v<T, std::int16_t>       ? THeldForm::Int16
                                      : std::is_same_v<T, std::int32_t>       ? THeldForm::Int32
                                      : std::is_same_v<T, std::int64_t>       ? THeldForm::Int64
                                                                              : THeldForm::Int128;
    THeldForm Form() const override { return Held; }

    [[gnu::always_inline]] void Append(T stored)
    {
        FData.push_back(stored);
        FHeld.PushBack(true);
    }
    void Foresee(std::size_t done, std::size_t all) override { FData.reserve(Foretold(FData.size(), done, all)); }
    void AppendStored(const TStored& stored) override
    {
        if constexpr (std::is_same_v<T, double>)
            Append(stored.Float);
        else
            Append(static_cast<T>(stored.Int));
    }
    void MoveAppend(TColumn& other) override
    {
        auto& o = static_cast<TFixedData&>(other);
        // Exactly the room needed: a vector's doubling could take twice the values.
        if (FData.capacity() - FData.size() < o.FData.size())
            FData.reserve(FData.size() + o.FData.size());
        FData.insert(FData.end(), o.FData.begin(), o.FData.end());
        TColumnVector<T>().swap(o.FData);
        FHeld.Append(o.FHeld);
        o.FHeld.Free();
    }

protected:
    TColumnVector<T> FData;
};

// A kind whose binary code is 16 bits has values that fit them: its columns
// hold them so (THeldForm::Int16).
constexpr bool HeldIn16Bits(TBinaryCode code) { return code == TBinaryCode::Int16; }

// A decimal's values (the value times 10^scale) in 64 bits while every one
// fits, so that the usual amounts take half the room; the first that does not
// widens the column in place to 128 bits, for good.
class TDecimalData : public TColumn
{
public:
    using Int = TDecimal::Int;
    static bool FitsNarrow(Int v) { return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max(); }

    THeldForm Form() const override { return FWide ? THeldForm::Int128 : THeldForm::Int64; }
    [[gnu::always_inline]] void Append(Int stored)
    {
        if (!FWide && FitsNarrow(stored)) [[likely]]
            FNarrow.push_back(static_cast<std::int64_t>(stored));
        else
            AppendWide(stored);
        FHeld.PushBack(true);
    }
    void AppendStored(const TStored& stored) override { Append(stored.Int); }
    void Foresee(std::size_t done, std::size_t all) override
    {
        if (FWide)
            FWideData.reserve(Foretold(FWideData.size(), done, all));
        else
            FNarrow.reserve(Foretold(FNarrow.size(), done, all));
    }
    void MoveAppend(TColumn& other) override;

protected:
    // Widens the column (raising before it changes anything).
    void Widen();
    [[gnu::cold, gnu::noinline]] void AppendWide(Int stored);
    // The values, narrow or wide, to a generic lambda.
    template <typename F> decltype(auto) WithData(F&& f) { return FWide ? f(FWideData) : f(FNarrow); }
    template <typename F> decltype(auto) WithData(F&& f) const { return FWide ? f(FWideData) : f(FNarrow); }

    TColumnVector<std::int64_t> FNarrow;
    TColumnVector<Int> FWideData;
    bool FWide = false;
};

// Texts as UTF-8 in one byte pool, each held one a span of it: 8 bytes while
// the pool is under NarrowPoolBytes, and then (widened in place) a 64-bit
// place besides; a bit marks an empty text, which has no bytes. Replaced and
// deleted texts leave garbage in the pool until it exceeds half of it.
class TTextData : public TColumn
{
public:
    static constexpr std::uint64_t MaxLength = MaxTextBytes;
    // The most bytes a narrow pool holds: 4 GiB, lowered only by tests.
    static inline std::size_t NarrowPoolBytes = std::size_t(1) << 32;

    THeldForm Form() const override { return THeldForm::Text; }
    bool IsWide() const { return FWide; }

    void AppendEmpty()
    {
        FHeld.PushBack(false);
        FEmpty.PushBack(true);
    }
    void AppendNullText()
    {
        FHeld.PushBack(false);
        FEmpty.PushBack(false);
    }
    // Well-formed UTF-8 of at most MaxLength bytes. A narrow pool's capacity
    // stays within NarrowPoolBytes, so every place in it fits 32 bits.
    [[gnu::always_inline]] void Append(const char* bytes, std::size_t size)
    {
        if (size == 0)
            return AppendEmpty();
        const std::size_t offset = FPool.Size();
        if (FPool.Capacity() - offset < size)
            Room(size);
        FPool.AppendInRoom(bytes, size);
        FSpans.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)});
        if (FWide) [[unlikely]]
            FOffsets.push_back(offset);
        FHeld.PushBack(true);
        FEmpty.PushBack(false);
    }

    void AppendStored(const TStored&) override {}
    void MoveAppend(TColumn& other) override;
    // How many times the pool was rewritten without its garbage.
    std::size_t Compactions() const { return FCompactions; }
    void Foresee(std::size_t done, std::size_t all) override
    {
        const std::size_t pool = Foretold(FPool.Size(), done, all);
        FPool.Reserve(FWide ? pool : std::min(pool, NarrowPoolBytes));
        FSpans.reserve(Foretold(FSpans.size(), done, all));
        if (FWide)
            FOffsets.reserve(FSpans.capacity());
    }

protected:
    // Room in the pool for `size` more bytes, widening the column first when a
    // narrow pool would pass NarrowPoolBytes; raises before changing the pool.
    void Room(std::size_t size);
    void Widen();
    std::uint64_t OffsetOf(std::size_t k) const { return FWide ? FOffsets[k] : FSpans[k].Offset; }
    QByteArrayView HeldText(std::size_t k) const
    {
        return {FPool.Data() + OffsetOf(k), static_cast<qsizetype>(FSpans[k].Length)};
    }

    TBytePool FPool;
    TColumnVector<TTextSpan> FSpans;
    TColumnVector<std::uint64_t> FOffsets; // wide only: each held text's place
    TBits FEmpty; // bit set: an empty text (not null)
    std::uint64_t FGarbage = 0;
    std::size_t FCompactions = 0;
    bool FWide = false;
};
