#include "query/RowOrder.h"

#include "store/Columns.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"
#include "store/Rank.h"
#include "query/IcuCollator.h"

#include <QCollator>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace {

using I128 = __int128;
using U128 = unsigned __int128;

// Calls each(i, place) for rows[i] of [begin, end), its value's place among
// the column's held ones or NotHeld, the places found a block at a time
// (HeldPlaces: the popcount instruction where the processor has it).
template <typename TEach>
void EachPlace(const TColumnView& view, const TRowIndex& rows, std::size_t begin, std::size_t end, TEach each)
{
    constexpr std::size_t Block = 1024;
    std::uint32_t places[Block];
    for (std::size_t first = begin; first < end; first += Block) {
        const std::size_t count = std::min(Block, end - first);
        HeldPlaces(view.Held, view.Ranks, rows.data() + first, count, places);
        for (std::size_t j = 0; j < count; ++j)
            each(first + j, places[j]);
    }
}

// Per row of the index, a number whose order is the key's order: 0 for a null,
// then the values from 1 up; descending keys count down instead. Keys are
// made as narrow as the values' range allows, so that a radix sort takes only
// the bytes that differ.
template <typename K> struct TKeys
{
    std::vector<K> Keys;
    K Max = 0; // the largest key
};

// Doubles as unsigned numbers of the same order; -0 is 0 first.
std::uint64_t DoubleOrdinal(double d)
{
    if (d == 0)
        d = 0.0;
    const auto u = std::bit_cast<std::uint64_t>(d);
    return (u >> 63) ? ~u : (u | (std::uint64_t(1) << 63));
}

// A stable least-significant-digit radix sort of rows by keys, a byte a pass,
// skipping the bytes that every key shares.
// keysOut and rowsOut are room to work in, kept between calls.
template <typename K>
void RadixSort(std::vector<K>& keys, TRowIndex& rows, K max, std::vector<K>& keysOut, TRowIndex& rowsOut)
{
    const std::size_t n = rows.size();
    int bytes = 0;
    for (K m = max; m != 0; m >>= 8)
        ++bytes;
    if (n < 2 || bytes == 0)
        return;
    std::array<std::array<std::uint32_t, 256>, sizeof(K)> counts{};
    for (std::size_t i = 0; i < n; ++i) {
        const K k = keys[i];
        for (int b = 0; b < bytes; ++b)
            ++counts[static_cast<std::size_t>(b)][static_cast<std::uint8_t>(k >> (8 * b))];
    }
    keysOut.resize(std::max(keysOut.size(), n));
    rowsOut.resize(std::max(rowsOut.size(), n));
    bool swapped = false;
    K* from = keys.data();
    std::uint32_t* fromRows = rows.data();
    K* to = keysOut.data();
    std::uint32_t* toRows = rowsOut.data();
    for (int b = 0; b < bytes; ++b) {
        auto& count = counts[static_cast<std::size_t>(b)];
        if (count[static_cast<std::uint8_t>(from[0] >> (8 * b))] == n)
            continue;
        std::array<std::uint32_t, 256> at{};
        std::uint32_t sum = 0;
        for (int d = 0; d < 256; ++d) {
            at[static_cast<std::size_t>(d)] = sum;
            sum += count[static_cast<std::size_t>(d)];
        }
        for (std::size_t i = 0; i < n; ++i) {
            const K k = from[i];
            const std::uint32_t slot = at[static_cast<std::uint8_t>(k >> (8 * b))]++;
            to[slot] = k;
            toRows[slot] = fromRows[i];
        }
        std::swap(from, to);
        std::swap(fromRows, toRows);
        swapped = !swapped;
    }
    if (swapped) {
        std::copy(from, from + n, keys.data());
        std::copy(fromRows, fromRows + n, rows.data());
    }
}

template <typename K> void RadixSort(std::vector<K>& keys, TRowIndex& rows, K max)
{
    std::vector<K> keysOut;
    TRowIndex rowsOut;
    RadixSort(keys, rows, max, keysOut, rowsOut);
}

// Keys of a fixed-size column from the ordinals of its values.
template <typename K, typename T, typename Ordinal>
TKeys<K> FixedKeys(const TColumnView& view, const TRowIndex& rows, bool descending, I128 min, I128 max,
                   Ordinal ordinal, TQueryProgress& progress)
{
    TKeys<K> out;
    out.Keys.resize(rows.size());
    const auto* data = static_cast<const T*>(view.Data);
    const K top = static_cast<K>(static_cast<U128>(max - min) + 1);
    out.Max = top;
    EachPlace(view, rows, 0, rows.size(), [&](std::size_t i, std::uint32_t place) {
        progress.Row(i);
        K k = 0;
        if (place != NotHeld)
            k = static_cast<K>(static_cast<U128>(ordinal(data[place]) - min) + 1);
        out.Keys[i] = descending ? top - k : k;
    });
    return out;
}

// Sorts by one fixed-size column.
template <typename T, typename Ordinal>
void SortFixed(const TColumnView& view, TRowIndex& rows, bool descending, Ordinal ordinal, TQueryProgress& progress)
{
    const auto* data = static_cast<const T*>(view.Data);
    bool any = false;
    I128 min = 0;
    I128 max = 0;
    EachPlace(view, rows, 0, rows.size(), [&](std::size_t i, std::uint32_t place) {
        progress.Row(i);
        if (place == NotHeld)
            return;
        const I128 v = ordinal(data[place]);
        if (!any || v < min)
            min = v;
        if (!any || v > max)
            max = v;
        any = true;
    });
    progress.Advance(rows.size());
    if (static_cast<U128>(max - min) < (U128(1) << 64) - 1) {
        auto keys = FixedKeys<std::uint64_t, T>(view, rows, descending, min, max, ordinal, progress);
        RadixSort(keys.Keys, rows, keys.Max);
    } else {
        auto keys = FixedKeys<U128, T>(view, rows, descending, min, max, ordinal, progress);
        RadixSort(keys.Keys, rows, keys.Max);
    }
    progress.Advance(rows.size());
}

// 0 for a null, 1 for an empty text, then from 2 up the rank of the text
// among those of the rows (equal texts share one); returns the largest.
using TRanks = std::vector<std::uint64_t>;

std::uint64_t NullsAndEmpties(const TColumnView& view, const TRowIndex& rows, TRanks& keys)
{
    keys.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys[i] = view.IsNull(rows[i]) ? 0 : 1;
    return 1;
}

// Ranks by the collator's compare, a QString a text: for a collator that is
// neither ICU's nor one the C locale's keys below stand for. (Its sort keys
// are not used: in the C locale they compare UTF-8 up to a zero byte and
// whatever the case sensitivity, unlike its compare.)
std::uint64_t RankByCompare(const TColumnView& view, const TRowIndex& rows, const QCollator& collator, TRanks& keys,
                            TQueryProgress& progress, TSortStatistics& statistics)
{
    struct TEntry
    {
        QString Text;
        std::uint32_t At; // place in rows
    };
    std::vector<TEntry> entries;
    // Every character kept, a leading U+FEFF too.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    EachPlace(view, rows, 0, rows.size(), [&](std::size_t i, std::uint32_t place) {
        progress.Row(i);
        if (place != NotHeld)
            entries.push_back({decoder(view.TextAt(place)), static_cast<std::uint32_t>(i)});
    });
    statistics.CollatorKeys += entries.size();
    std::sort(entries.begin(), entries.end(),
              [&](const TEntry& a, const TEntry& b) { return collator.compare(a.Text, b.Text) < 0; });
    std::uint64_t rank = NullsAndEmpties(view, rows, keys);
    for (std::size_t j = 0; j < entries.size(); ++j) {
        if (j == 0 || collator.compare(entries[j - 1].Text, entries[j].Text) != 0)
            ++rank;
        keys[entries[j].At] = rank;
    }
    return rank;
}

// --- texts by keys
//
// A text's key is a byte string (the collator table's weights, ICU's sort key,
// or the C locale's code units) without zero bytes, read eight bytes at a time
// as a big-endian number, zeros past its end. The texts are sorted by their
// first eight bytes, then each run that shares them by the next eight, and so
// on: a key is made only as far as it tells its text from its neighbours, and
// nothing of it is kept but the eight bytes in hand, 16 bytes an entry.

// One text to sort: eight bytes of its key, where it stands among the rows
// (or which distinct text it is), and its place among the column's texts.
struct TEntry
{
    std::uint64_t Key;
    std::uint32_t At;    // its row's place in the index; the top bit marks the first of a run, once sorted
    std::uint32_t Place; // the text's place among the column's held values
};
static_assert(sizeof(TEntry) == 16);

constexpr std::uint32_t RunStart = 0x80000000u;

bool Before(const TEntry& a, const TEntry& b)
{
    return a.Key < b.Key || (a.Key == b.Key && a.At < b.At);
}

// Below this many entries a sort or a pass stays on one thread.
constexpr std::size_t ParallelEntries = std::size_t(1) << 16;

// What the work of one sort shares between its threads.
struct TTextWork
{
    bool Parallel = false;                       // a second core may help
    std::atomic<std::uint64_t> ParallelParts{0}; // parts run on a second thread
};

// Runs `a` on a second thread while `b` runs on this one; an exception of
// either comes back here once both are done.
template <typename A, typename B> void BothCores(TTextWork& work, A a, B b)
{
    std::exception_ptr failed;
    std::thread second([&] {
        try {
            a();
        } catch (...) {
            failed = std::current_exception();
        }
    });
    try {
        b();
    } catch (...) {
        second.join();
        throw;
    }
    second.join();
    ++work.ParallelParts;
    if (failed)
        std::rethrow_exception(failed);
}

// Sorts entries by key, then where they came in.
void SortByKey(TEntry* first, TEntry* last, TTextWork& work, bool parallel)
{
    const auto n = static_cast<std::size_t>(last - first);
    if (!parallel || n < 2 * ParallelEntries) {
        std::sort(first, last, Before);
        return;
    }
    TEntry* mid = first + n / 2;
    std::nth_element(first, mid, last, Before);
    BothCores(work, [&] { std::sort(first, mid, Before); }, [&] { std::sort(mid, last, Before); });
}

// Sorts entries whose keys agree before byte `from`, by the chunk from there
// (already in Key when `from` is 0), and marks the first entry of each run of
// equal keys. Entries of a run stay in the order they came in.
template <typename TChunker>
void SortEntries(TEntry* first, TEntry* last, std::size_t from, const TChunker& chunk, TTextWork& work, bool parallel);

// Whether the entries' texts are all equal byte for byte.
template <typename TChunker> bool SameTexts(const TEntry* first, const TEntry* last, const TChunker& chunk)
{
    const QByteArrayView text = chunk.Text(first->Place);
    return std::all_of(first + 1, last, [&](const TEntry& e) { return chunk.Text(e.Place) == text; });
}

// Marks each run of [first, last) (sorted by the chunk at `from`) whose keys
// ended, and sorts the others on by their next chunk.
template <typename TChunker>
void FinishRuns(TEntry* first, TEntry* last, std::size_t from, const TChunker& chunk, TTextWork& work, bool parallel)
{
    for (TEntry* j = first; j < last;) {
        TEntry* k = j + 1;
        while (k < last && k->Key == j->Key)
            ++k;
        // A chunk whose last byte is zero ended the keys: the run's keys are
        // equal; so are those of texts equal byte for byte, which a long run
        // often holds.
        if (k - j > 1 && (j->Key & 0xFF) != 0 && !(from >= 8 && SameTexts(j, k, chunk)))
            SortEntries(j, k, from + 8, chunk, work, parallel);
        else
            j->At |= RunStart;
        j = k;
    }
}

template <typename TChunker>
void SortEntries(TEntry* first, TEntry* last, std::size_t from, const TChunker& chunk, TTextWork& work, bool parallel)
{
    const auto n = static_cast<std::size_t>(last - first);
    parallel = parallel && work.Parallel && n >= 2 * ParallelEntries;
    if (from > 0) {
        // Texts far apart in the column: each one's place, then its bytes, asked for ahead.
        const auto next = [&](TEntry* begin, TEntry* end) {
            constexpr std::ptrdiff_t Ahead = 8;
            for (TEntry* e = begin; e < end; ++e) {
                if (end - e > 2 * Ahead)
                    chunk.View.Prefetch(e[2 * Ahead].Place);
                if (end - e > Ahead)
                    __builtin_prefetch(chunk.Text(e[Ahead].Place).data());
                e->Key = chunk(e->Place, from);
            }
        };
        if (parallel)
            BothCores(work, [&] { next(first, first + n / 2); }, [&] { next(first + n / 2, last); });
        else
            next(first, last);
    }
    SortByKey(first, last, work, parallel);
    if (!parallel) {
        FinishRuns(first, last, from, chunk, work, false);
        return;
    }
    // The runs of each half on a core of their own; a run that holds much of
    // the range (texts that share a long start) gets both cores itself.
    TEntry* mid = first + n / 2;
    TEntry* runBegin = mid;
    while (runBegin > first && (runBegin - 1)->Key == mid->Key)
        --runBegin;
    TEntry* runEnd = mid + 1;
    while (runEnd < last && runEnd->Key == mid->Key)
        ++runEnd;
    if (static_cast<std::size_t>(runEnd - runBegin) > n / 4) {
        BothCores(work, [&] { FinishRuns(first, runBegin, from, chunk, work, false); },
                  [&] { FinishRuns(runEnd, last, from, chunk, work, false); });
        FinishRuns(runBegin, runEnd, from, chunk, work, true);
    } else {
        BothCores(work, [&] { FinishRuns(first, runBegin, from, chunk, work, false); },
                  [&] { FinishRuns(runBegin, last, from, chunk, work, false); });
    }
}

// Calls run(begin, end) for each run of equal keys of sorted entries.
template <typename TRun> void EachRun(TEntry* first, TEntry* last, TRun run)
{
    for (TEntry* j = first; j < last;) {
        TEntry* k = j + 1;
        while (k < last && !(k->At & RunStart))
            ++k;
        run(j, k);
        j = k;
    }
}

// Merges two sorted lists of entries whose keys are of two kinds (the table's
// and ICU's), compared by the collator: each run of the second finds its place
// among the first's by a galloping search, so that a few such texts cost a few
// comparisons each. Calls run(tableBegin, tableEnd, otherBegin, otherEnd) for
// each run of equal texts in order, one side of it empty where the other has
// no equal text.
template <typename TText, typename TRun>
void MergeRuns(TEntry* table, TEntry* tableEnd, TEntry* other, TEntry* otherEnd, const TIcuCollator& icu,
               TText text, TRun run)
{
    TEntry* next = table; // the table's first entry not given yet
    const auto giveTable = [&](TEntry* to) {
        EachRun(next, to, [&](TEntry* b, TEntry* e) { run(b, e, e, e); });
        next = to;
    };
    EachRun(other, otherEnd, [&](TEntry* b, TEntry* e) {
        const QByteArrayView t = text(*b);
        const auto below = [&](TEntry* at) { return icu.Compare(text(*at), t) < 0; };
        // The first table entry at or above t, from next on: the start of a run.
        TEntry* low = next;
        TEntry* high = next;
        for (std::size_t step = 1; high < tableEnd && below(high); step *= 2) {
            low = high + 1;
            high = std::min(tableEnd, high + step);
        }
        while (low < high) {
            TEntry* mid = low + (high - low) / 2;
            if (below(mid))
                low = mid + 1;
            else
                high = mid;
        }
        giveTable(low);
        // A text the table took may equal one it did not (a character composed or not).
        if (low < tableEnd && icu.Compare(text(*low), t) == 0) {
            TEntry* end = low + 1;
            while (end < tableEnd && !(end->At & RunStart))
                ++end;
            run(low, end, b, e);
            next = end;
        } else {
            run(low, low, b, e);
        }
    });
    giveTable(tableEnd);
}

// Entries of one run in the order they came in, the two sides' merged.
template <typename TEach> void InOrder(const TEntry* a, const TEntry* aEnd, const TEntry* b, const TEntry* bEnd, TEach each)
{
    while (a < aEnd || b < bEnd) {
        if (b == bEnd || (a < aEnd && (a->At & ~RunStart) < (b->At & ~RunStart)))
            each(*a++);
        else
            each(*b++);
    }
}

// The C locale's collator compares UTF-16 code units, A-Z as a-z when case
// is ignored. UTF-8 bytes compare as code points, which differ from code units
// only in that U+E000-U+FFFF come after the supplementary characters: their
// lead bytes (EE, EF) move above the supplementary ones (F0-F4). Every byte
// also goes up by one, so that a key holds no zero byte (a text may hold U+0000).
constexpr std::array<std::uint8_t, 256> CodeUnitBytes(bool fold)
{
    std::array<std::uint8_t, 256> map{};
    for (int b = 0; b < 256; ++b) {
        const int c = fold && b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b;
        map[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(c == 0xEE ? 0xF6 : c == 0xEF ? 0xF7 : c + 1);
    }
    return map;
}

// Reading keys of the texts of one column.
struct TTextKeys
{
    const TColumnView& View;
    QByteArrayView Text(std::uint32_t place) const { return View.TextAt(place); }
};

struct TTableChunks : TTextKeys
{
    const TIcuCollator& Icu;
    std::uint64_t operator()(std::uint32_t place, std::size_t from) const { return Icu.TableChunk(Text(place), from); }
};

struct TIcuChunks : TTextKeys
{
    const TIcuCollator& Icu;
    std::uint64_t operator()(std::uint32_t place, std::size_t from) const
    {
        // One thread only: the buffers are the caller's.
        const QByteArrayView utf8 = Text(place);
        if (Units.size() < static_cast<std::size_t>(utf8.size()))
            Units.resize(static_cast<std::size_t>(utf8.size()) * 2);
        // Every character kept, a leading U+FEFF too.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        auto* begin = reinterpret_cast<QChar*>(Units.data());
        const QChar* end = decoder.appendToBuffer(begin, utf8);
        return Icu.SortKeyChunk(Units.data(), static_cast<std::size_t>(end - begin), from, Key);
    }
    mutable std::vector<char16_t> Units;
    mutable std::vector<std::uint8_t> Key;
};

struct TCodeUnitChunks : TTextKeys
{
    const std::array<std::uint8_t, 256>& Map;
    std::uint64_t operator()(std::uint32_t place, std::size_t from) const
    {
        const QByteArrayView utf8 = Text(place);
        std::uint64_t chunk = 0;
        for (std::size_t b = from; b < from + 8; ++b)
            chunk = (chunk << 8) | (b < static_cast<std::size_t>(utf8.size())
                                        ? Map[static_cast<std::uint8_t>(utf8[static_cast<qsizetype>(b)])]
                                        : 0U);
        return chunk;
    }
};

// How a column's texts are keyed.
struct TTextOrder
{
    const TColumnView& View;
    std::optional<TIcuCollator> Icu;                // a locale's collator
    const std::array<std::uint8_t, 256>* CodeUnits; // else the C locale's code units
    bool FoldCase = false;                          // with code units: A-Z as a-z, ASCII texts only
};

// The first chunk of each text's key, into entries: those of the table from
// `first` up, the others (ICU's, with their key still to make) from `last`
// down. False when a text is not ASCII and case is to be folded by code units.
bool FirstChunks(const TTextOrder& order, std::size_t count, const std::function<std::uint32_t(std::size_t)>& placeOf,
                 TEntry*& first, TEntry*& last, const std::atomic<bool>& stop,
                 const std::function<void(std::size_t)>& row)
{
    const TColumnView& view = order.View;
    for (std::size_t i = 0; i < count; ++i) {
        if ((i & 0xFFFF) == 0 && stop.load(std::memory_order_relaxed))
            return true;
        row(i);
        const std::uint32_t place = placeOf(i);
        if (place == NotHeld)
            continue;
        const QByteArrayView utf8 = view.TextAt(place);
        const auto at = static_cast<std::uint32_t>(i);
        if (order.Icu) {
            if (order.Icu->HasTable())
                if (const std::optional<std::uint64_t> head = order.Icu->TableHead(utf8)) {
                    *first++ = {*head, at, place};
                    continue;
                }
            *--last = {0, at, place};
            continue;
        }
        if (order.FoldCase) {
            std::uint8_t high = 0;
            for (const char c : utf8)
                high |= static_cast<std::uint8_t>(c);
            if (high >= 0x80)
                return false;
        }
        *first++ = {TCodeUnitChunks{{view}, *order.CodeUnits}(place, 0), at, place};
    }
    return true;
}

// Sorts the entries of both kinds, [first, tableEnd) and [otherBegin, last).
void SortBothKinds(const TTextOrder& order, TEntry* first, TEntry* tableEnd, TEntry* otherBegin, TEntry* last,
                   TTextWork& work, TSortStatistics& statistics)
{
    statistics.TableKeys += order.Icu ? static_cast<std::uint64_t>(tableEnd - first) : 0;
    statistics.CodeUnitKeys += order.Icu ? 0 : static_cast<std::uint64_t>(tableEnd - first);
    statistics.CollatorKeys += static_cast<std::uint64_t>(last - otherBegin);
    if (order.Icu) {
        SortEntries(first, tableEnd, 0, TTableChunks{{order.View}, *order.Icu}, work, true);
        TIcuChunks icu{{order.View}, *order.Icu, {}, {}};
        for (TEntry* e = otherBegin; e < last; ++e)
            e->Key = icu(e->Place, 0);
        // ICU's collator is asked on this thread only.
        SortEntries(otherBegin, last, 0, icu, work, false);
    } else {
        SortEntries(first, tableEnd, 0, TCodeUnitChunks{{order.View}, *order.CodeUnits}, work, true);
    }
}

// Calls run(a, aEnd, b, bEnd) for each run of equal texts in the collator's order.
template <typename TRun>
void EachEqualRun(const TTextOrder& order, TEntry* first, TEntry* tableEnd, TEntry* otherBegin, TEntry* last, TRun run)
{
    if (order.Icu && otherBegin < last)
        MergeRuns(first, tableEnd, otherBegin, last, *order.Icu,
                  [&](const TEntry& e) { return order.View.TextAt(e.Place); }, run);
    else
        EachRun(first, tableEnd, [&](TEntry* b, TEntry* e) { run(b, e, e, e); });
}

// A fast hash of a text's bytes, eight at a time.
std::uint64_t TextHash(QByteArrayView bytes)
{
    constexpr std::uint64_t Mul = 0x9E3779B97F4A7C15u;
    std::uint64_t h = static_cast<std::uint64_t>(bytes.size()) * Mul;
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    for (; left >= 8; left -= 8, p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * Mul;
        h ^= h >> 29;
    }
    if (left > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, static_cast<std::size_t>(left));
        h = (h ^ w) * Mul;
    }
    return h ^ (h >> 32);
}

constexpr std::uint32_t NullText = 0xFFFFFFFFu;
constexpr std::uint32_t EmptyText = 0xFFFFFFFEu;

// The distinct texts of the rows, when they repeat enough to pay for it: for
// each row which one it is (NullText, EmptyText), and each one's place; false
// (nothing kept) when there are more than `most`.
bool DistinctTexts(const TColumnView& view, const TRowIndex& rows, std::size_t most, std::vector<std::uint32_t>& ids,
                   std::vector<std::uint32_t>& places, TQueryProgress& progress, std::uint64_t& workBytes)
{
    // A slot holds a distinct text's id and the top of its hash, which settles
    // most probes without reading the text; a free slot is all ones.
    const std::size_t tableSize = std::bit_ceil(std::max<std::size_t>(2 * most, 64));
    std::vector<std::uint64_t> table(tableSize, ~std::uint64_t(0));
    std::vector<QByteArrayView> texts; // each distinct text's bytes, where its first row has them
    texts.reserve(std::min<std::size_t>(most, 1U << 16));
    ids.resize(rows.size());
    places.clear();
    bool fits = true;
    EachPlace(view, rows, 0, rows.size(), [&](std::size_t i, std::uint32_t place) {
        progress.Row(i);
        if (!fits)
            return;
        if (place == NotHeld) {
            ids[i] = view.IsNull(rows[i]) ? NullText : EmptyText;
            return;
        }
        const QByteArrayView text = view.TextAt(place);
        const std::uint64_t hash = TextHash(text);
        const std::uint64_t tag = hash & 0xFFFFFFFF00000000u;
        for (std::size_t slot = hash & (tableSize - 1);; slot = (slot + 1) & (tableSize - 1)) {
            const std::uint64_t entry = table[slot];
            if (entry == ~std::uint64_t(0)) {
                if (places.size() == most) {
                    fits = false;
                    return;
                }
                const auto id = static_cast<std::uint32_t>(places.size());
                table[slot] = tag | id;
                ids[i] = id;
                places.push_back(place);
                texts.push_back(text);
                return;
            }
            const auto id = static_cast<std::uint32_t>(entry);
            if ((entry & 0xFFFFFFFF00000000u) == tag && texts[id] == text) {
                ids[i] = id;
                return;
            }
        }
    });
    workBytes = std::max<std::uint64_t>(workBytes, table.capacity() * 8 + texts.capacity() * sizeof(QByteArrayView) +
                                                       (ids.capacity() + places.capacity()) * 4);
    if (!fits) {
        std::vector<std::uint32_t>().swap(ids);
        std::vector<std::uint32_t>().swap(places);
    }
    return fits;
}

// Whether the texts repeat enough that keying each distinct one once is worth
// a hash table: a sample of rows spread over the index, whose repeats tell
// about how many distinct texts there are (s texts drawn from d distinct ones
// repeat about s * s / 2d times), at most a quarter of the rows.
bool TextsRepeat(const TColumnView& view, const TRowIndex& rows)
{
    constexpr std::size_t Sample = 16384;
    if (rows.size() < 4 * Sample)
        return false;
    TRowIndex sample(Sample);
    for (std::size_t i = 0; i < Sample; ++i)
        sample[i] = rows[i * (rows.size() / Sample)];
    std::vector<std::uint64_t> hashes;
    EachPlace(view, sample, 0, Sample, [&](std::size_t, std::uint32_t place) {
        if (place != NotHeld)
            hashes.push_back(TextHash(view.TextAt(place)));
    });
    std::sort(hashes.begin(), hashes.end());
    const auto repeats = static_cast<double>(hashes.size()) -
                         static_cast<double>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
    const double s = static_cast<double>(hashes.size());
    return repeats > 0 && s * s / (2 * repeats) <= static_cast<double>(rows.size()) / 4;
}

// Sorts rows by texts that repeat: each distinct text keyed and ranked once,
// then the rows counted into place by rank. False when there are too many
// distinct texts after all.
bool SortRepeatedTexts(const TTextOrder& order, TRowIndex& rows, bool descending, TTextWork& work,
                       TQueryProgress& progress, TSortStatistics& statistics)
{
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> places;
    if (!DistinctTexts(order.View, rows, rows.size() / 4, ids, places, progress, statistics.WorkBytes))
        return false;
    std::vector<TEntry> entries(places.size());
    TEntry* first = entries.data();
    TEntry* last = entries.data() + entries.size();
    const std::atomic<bool> go{false};
    if (!FirstChunks(order, places.size(), [&](std::size_t d) { return places[d]; }, first, last, go,
                     [](std::size_t) {}))
        return false;
    std::uint64_t held = 0;
    for (const std::uint32_t id : ids)
        held += id < EmptyText;
    statistics.KeyedOnce += held - places.size();
    progress.Advance(rows.size());
    SortBothKinds(order, entries.data(), first, last, entries.data() + entries.size(), work, statistics);
    // Ranks from 2 up (0 null, 1 empty), reused as each rank's first place in the rows.
    std::vector<std::uint32_t> rank(places.size());
    std::uint32_t top = 1;
    EachEqualRun(order, entries.data(), first, last, entries.data() + entries.size(),
                 [&](TEntry* a, TEntry* aEnd, TEntry* b, TEntry* bEnd) {
                     ++top;
                     InOrder(a, aEnd, b, bEnd, [&](const TEntry& e) { rank[e.At & ~RunStart] = top; });
                 });
    statistics.WorkBytes = std::max<std::uint64_t>(statistics.WorkBytes, (ids.capacity() + places.capacity() + rank.capacity()) * 4 +
                                                                            entries.capacity() * sizeof(TEntry) + places.size() * 8);
    std::vector<TEntry>().swap(entries);
    std::vector<std::uint32_t>().swap(places);
    const auto keyOf = [&](std::uint32_t id) {
        const std::uint32_t key = id == NullText ? 0 : id == EmptyText ? 1 : rank[id];
        return descending ? top - key : key;
    };
    std::vector<std::uint32_t> counts(std::size_t(top) + 2, 0);
    for (const std::uint32_t id : ids)
        ++counts[keyOf(id) + 1];
    for (std::size_t k = 1; k < counts.size(); ++k)
        counts[k] += counts[k - 1];
    TRowIndex sorted(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        sorted[counts[keyOf(ids[i])]++] = rows[i];
    statistics.WorkBytes = std::max<std::uint64_t>(statistics.WorkBytes, (ids.capacity() + rank.capacity() +
                                                                          counts.capacity() + sorted.capacity()) * 4);
    rows = std::move(sorted);
    return true;
}

// Sorts rows by their texts' keys: one entry a held text, sorted, then the
// rows written out in order of the runs, nulls and empty texts around them.
// False when a text is not ASCII and case is to be folded by code units.
bool SortTextsByKeys(const TTextOrder& order, TRowIndex& rows, bool descending, TTextWork& work,
                     TQueryProgress& progress, TSortStatistics& statistics)
{
    const TColumnView& view = order.View;
    const std::size_t n = rows.size();
    std::vector<TEntry> entries(n);
    TEntry* first = entries.data();
    TEntry* last = entries.data() + n;
    {
        // Both halves of the rows at once: the second's entries go in the
        // second half of the room, then join the first's.
        const std::size_t split = work.Parallel && n >= 2 * ParallelEntries ? n / 2 : n;
        std::vector<std::uint32_t> places(n);
        const auto keys = [&](std::size_t begin, std::size_t end, TEntry*& up, TEntry*& down,
                              const std::atomic<bool>& stop, const std::function<void(std::size_t)>& row) {
            EachPlace(view, rows, begin, end, [&](std::size_t i, std::uint32_t place) { places[i] = place; });
            return FirstChunks(order, end - begin, [&](std::size_t i) { return places[begin + i]; }, up, down, stop,
                               row);
        };
        std::atomic<bool> stop{false};
        bool ascii = true;
        if (split < n) {
            TEntry* middle = entries.data() + split;
            TEntry* up = middle;
            TEntry* down = last;
            last = middle;
            bool secondAscii = true;
            BothCores(
                work, [&] { secondAscii = keys(split, n, up, down, stop, [](std::size_t) {}); },
                [&] {
                    try {
                        ascii = keys(0, split, first, last, stop, [&](std::size_t i) { progress.Row(i); });
                    } catch (...) {
                        stop = true;
                        throw;
                    }
                });
            ascii = ascii && secondAscii;
            // The second half's rows are numbered from its start.
            for (TEntry* e = middle; e < up; ++e)
                e->At += static_cast<std::uint32_t>(split);
            for (TEntry* e = down; e < entries.data() + n; ++e)
                e->At += static_cast<std::uint32_t>(split);
            // Its table entries go after the first half's, the first half's
            // other entries before its own at the end.
            first = std::copy(middle, up, first);
            TEntry* otherBegin = down - (middle - last);
            std::copy_backward(last, middle, down);
            last = otherBegin;
        } else {
            ascii = keys(0, n, first, last, stop, [&](std::size_t i) { progress.Row(i); });
        }
        if (!ascii)
            return false;
    }
    progress.Advance(n);
    SortBothKinds(order, entries.data(), first, last, entries.data() + n, work, statistics);
    TRowIndex sorted;
    sorted.reserve(n);
    const auto unheld = [&](bool empty) {
        EachPlace(view, rows, 0, n, [&](std::size_t i, std::uint32_t place) {
            if (place == NotHeld && view.IsNull(rows[i]) != empty)
                sorted.push_back(rows[i]);
        });
    };
    if (!descending) {
        unheld(false);
        unheld(true);
    }
    // Runs in order; descending, each run's rows go to the end, the runs
    // reversed afterwards and each run turned back to the order it came in.
    std::vector<bool> starts;
    if (descending)
        starts.reserve(n);
    const std::size_t runsBegin = sorted.size();
    EachEqualRun(order, entries.data(), first, last, entries.data() + n,
                 [&](TEntry* a, TEntry* aEnd, TEntry* b, TEntry* bEnd) {
                     bool start = true;
                     InOrder(a, aEnd, b, bEnd, [&](const TEntry& e) {
                         sorted.push_back(rows[e.At & ~RunStart]);
                         if (descending)
                             starts.push_back(std::exchange(start, false));
                     });
                 });
    statistics.WorkBytes = std::max<std::uint64_t>(statistics.WorkBytes, entries.capacity() * sizeof(TEntry) +
                                                                            sorted.capacity() * 4 + starts.capacity() / 8);
    std::vector<TEntry>().swap(entries);
    if (descending) {
        std::reverse(sorted.begin() + static_cast<std::ptrdiff_t>(runsBegin), sorted.end());
        for (std::size_t j = runsBegin, s = starts.size(); j < sorted.size();) {
            // Reversed, a run ends at its first entry's flag.
            std::size_t end = j;
            while (!starts[s - 1 - (end - runsBegin)])
                ++end;
            std::reverse(sorted.begin() + static_cast<std::ptrdiff_t>(j), sorted.begin() + static_cast<std::ptrdiff_t>(end + 1));
            j = end + 1;
        }
        unheld(true);
        unheld(false);
    }
    rows = std::move(sorted);
    return true;
}

// Sorts by one text column, stably: by keys where the collator is ICU's or
// the C locale's code units, else by the collator's compare.
void SortText(const TColumnView& view, TRowIndex& rows, bool descending, const QCollator& collator,
              TQueryProgress& progress, TSortStatistics& statistics)
{
    static constexpr std::array<std::uint8_t, 256> exact = CodeUnitBytes(false);
    static constexpr std::array<std::uint8_t, 256> folded = CodeUnitBytes(true);
    TTextOrder order{view, TIcuCollator::Open(collator), nullptr};
    // Qt's C locale ignores numeric mode and punctuation; were they ever taken, compare would see to them.
    const bool c = collator.locale().language() == QLocale::C && !collator.numericMode() &&
                   !collator.ignorePunctuation();
    if (!order.Icu && c) {
        order.FoldCase = collator.caseSensitivity() == Qt::CaseInsensitive;
        order.CodeUnits = order.FoldCase ? &folded : &exact;
    }
    if (order.Icu || order.CodeUnits) {
        TTextWork work;
        work.Parallel = std::thread::hardware_concurrency() > 1;
        const bool done = (TextsRepeat(view, rows) && SortRepeatedTexts(order, rows, descending, work, progress, statistics)) ||
                          SortTextsByKeys(order, rows, descending, work, progress, statistics);
        statistics.ParallelParts += work.ParallelParts.load();
        if (done) {
            progress.Advance(rows.size());
            return;
        }
    }
    TRanks keys;
    std::uint64_t top = RankByCompare(view, rows, collator, keys, progress, statistics);
    progress.Advance(rows.size());
    if (descending)
        for (auto& k : keys)
            k = top - k;
    RadixSort(keys, rows, top);
    progress.Advance(rows.size());
}

} // namespace

void SortRows(const TRecordStore& store, const std::vector<TField>& fields, const std::vector<TSortKey>& keys,
              TRowIndex& rows, const QCollator& collator, TQueryProgress* progress, TSortStatistics* statistics)
{
    TQueryProgress none;
    TQueryProgress& p = progress ? *progress : none;
    TSortStatistics unused;
    TSortStatistics& stats = statistics ? *statistics : unused;
    p.SetTotal(p.Total() + 2 * keys.size() * rows.size());
    // The last key first: each pass is stable, so the earlier keys decide.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        static_cast<void>(fields.at(static_cast<std::size_t>(key->Field))); // a field the store lacks raises
        const TColumnView view = store.View(key->Field);
        const bool down = key->Descending;
        switch (view.Form) {
        case THeldForm::Int16:
            SortFixed<std::int16_t>(view, rows, down, [](std::int16_t v) { return I128(v); }, p);
            break;
        case THeldForm::Int32:
            SortFixed<std::int32_t>(view, rows, down, [](std::int32_t v) { return I128(v); }, p);
            break;
        case THeldForm::Int64:
            SortFixed<std::int64_t>(view, rows, down, [](std::int64_t v) { return I128(v); }, p);
            break;
        case THeldForm::Int128:
            SortFixed<TDecimal::Int>(view, rows, down, [](TDecimal::Int v) { return v; }, p);
            break;
        case THeldForm::Double:
            SortFixed<double>(view, rows, down, [](double v) { return I128(DoubleOrdinal(v)); }, p);
            break;
        case THeldForm::Text:
            SortText(view, rows, down, collator, p, stats);
            break;
        }
    }
}
