#include "query/RowOrder.h"

#include "store/Columns.h"
#include "store/FieldKind.h"
#include "store/RecordStore.h"
#include "query/IcuCollator.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

using I128 = __int128;
using U128 = unsigned __int128;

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
    for (std::size_t i = 0; i < rows.size(); ++i) {
        progress.Row(i);
        const std::uint32_t r = rows[i];
        K k = 0;
        if (view.Holds(r))
            k = static_cast<K>(static_cast<U128>(ordinal(data[view.Rank(r)]) - min) + 1);
        out.Keys[i] = descending ? top - k : k;
    }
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
    for (std::size_t i = 0; i < rows.size(); ++i) {
        progress.Row(i);
        const std::uint32_t r = rows[i];
        if (!view.Holds(r))
            continue;
        const I128 v = ordinal(data[view.Rank(r)]);
        if (!any || v < min)
            min = v;
        if (!any || v > max)
            max = v;
        any = true;
    }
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

// Ranks by the collator's own sort keys: for a collator that is not ICU's
// (the C locale).
std::uint64_t RankByQtKeys(const TColumnView& view, const TRowIndex& rows, const QCollator& collator, TRanks& keys,
                           TQueryProgress& progress, TSortStatistics& statistics)
{
    struct TEntry
    {
        QCollatorSortKey Key;
        std::uint32_t At; // place in rows
    };
    std::vector<TEntry> entries;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        progress.Row(i);
        const std::uint32_t r = rows[i];
        if (view.Holds(r))
            entries.push_back({collator.sortKey(QString::fromUtf8(view.TextAt(view.Rank(r)))),
                               static_cast<std::uint32_t>(i)});
    }
    statistics.CollatorKeys += entries.size();
    std::sort(entries.begin(), entries.end(),
              [](const TEntry& a, const TEntry& b) { return a.Key.compare(b.Key) < 0; });
    std::uint64_t rank = NullsAndEmpties(view, rows, keys);
    for (std::size_t j = 0; j < entries.size(); ++j) {
        if (j == 0 || entries[j - 1].Key.compare(entries[j].Key) != 0)
            ++rank;
        keys[entries[j].At] = rank;
    }
    return rank;
}

// ICU sort keys of texts as bytes in one pool, each without its closing zero
// byte (the only zero a key holds).
class TKeyPool
{
public:
    void Reserve(std::size_t keys, std::size_t bytes)
    {
        FOffsets.reserve(keys + 1);
        FBytes.reserve(bytes);
    }
    void Add(const std::uint8_t* key, std::size_t size)
    {
        FBytes.insert(FBytes.end(), key, key + size);
        FOffsets.push_back(FBytes.size());
    }
    std::size_t Count() const { return FOffsets.size() - 1; }
    std::basic_string_view<std::uint8_t> Key(std::uint32_t e, std::size_t from = 0) const
    {
        const std::size_t begin = std::min<std::size_t>(FOffsets[e] + from, FOffsets[e + 1]);
        return {FBytes.data() + begin, FOffsets[e + 1] - begin};
    }
    // Eight bytes of a key from `from` as a big-endian number, zeros past its end.
    std::uint64_t Chunk(std::uint32_t e, std::size_t from) const
    {
        const auto key = Key(e, from);
        if (key.size() >= 8)
            return qFromBigEndian<quint64>(key.data());
        std::uint64_t chunk = 0;
        for (std::size_t b = 0; b < 8; ++b)
            chunk = (chunk << 8) | (b < key.size() ? key[b] : 0U);
        return chunk;
    }

private:
    std::vector<std::uint8_t> FBytes;
    std::vector<std::uint64_t> FOffsets{0};
};

// Byte strings in the order of their bytes, a shorter one first where it is
// the start of the other (memcmp: the standard's traits for bytes compare one
// byte at a time).
int CompareBytes(std::basic_string_view<std::uint8_t> a, std::basic_string_view<std::uint8_t> b)
{
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c : a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Sorts order[begin, end), keys that agree before byte `from`, eight bytes at
// a time (a most-significant-digit radix sort): a radix sort of the next eight
// bytes, then each run that shares them on from there. Small runs compare the
// rest of their keys. Marks in `starts` the places after `begin` that begin a
// run of equal keys.
struct TScratch
{
    std::vector<std::uint64_t> Keys;
    TRowIndex Rows;
};

void SortKeys(const TKeyPool& pool, TRowIndex& order, std::size_t begin, std::size_t end, std::size_t from,
              TScratch& scratch, std::vector<bool>& starts)
{
    const std::size_t n = end - begin;
    if (n < 2)
        return;
    const auto first = order.begin() + static_cast<std::ptrdiff_t>(begin);
    if (n <= 256) {
        std::sort(first, first + static_cast<std::ptrdiff_t>(n), [&](std::uint32_t a, std::uint32_t b) {
            return CompareBytes(pool.Key(a, from), pool.Key(b, from)) < 0;
        });
        for (std::size_t j = begin + 1; j < end; ++j)
            starts[j] = CompareBytes(pool.Key(order[j - 1], from), pool.Key(order[j], from)) != 0;
        return;
    }
    TRowIndex part(first, first + static_cast<std::ptrdiff_t>(n));
    std::vector<std::uint64_t> chunks(n);
    for (std::size_t i = 0; i < n; ++i)
        chunks[i] = pool.Chunk(part[i], from);
    RadixSort(chunks, part, ~std::uint64_t(0), scratch.Keys, scratch.Rows);
    std::copy(part.begin(), part.end(), first);
    for (std::size_t j = 0; j < n;) {
        std::size_t run = j + 1;
        while (run < n && chunks[run] == chunks[j])
            ++run;
        if (j > 0)
            starts[begin + j] = true;
        // A chunk that ends in a zero byte ended the keys: the run's keys are equal.
        if (run - j > 1 && (chunks[j] & 0xFF) != 0)
            SortKeys(pool, order, begin + j, begin + run, from + 8, scratch, starts);
        j = run;
    }
}

// The held texts of a column, sorted by one kind of key: entries in order, and
// where each run of equal texts begins.
struct TSortedTexts
{
    TRowIndex At;    // entry e's place in rows
    TRowIndex Order; // the entries in order
    std::vector<bool> Starts; // a place of Order begins a run of equal texts
};

// Sorts the entries by their keys in the pool.
void SortTexts(const TKeyPool& pool, TSortedTexts& s, TScratch& scratch)
{
    s.Order.resize(s.At.size());
    for (std::uint32_t e = 0; e < s.Order.size(); ++e)
        s.Order[e] = e;
    s.Starts.assign(s.Order.size(), false);
    if (!s.Starts.empty())
        s.Starts[0] = true;
    SortKeys(pool, s.Order, 0, s.Order.size(), 0, scratch, s.Starts);
}

// Texts sorted by their primary weights from the table go on to the weights of
// the other levels where the primary ones tie, which is seldom.
void BreakPrimaryTies(const TIcuCollator& icu, const std::function<QByteArrayView(std::uint32_t)>& text,
                      TSortedTexts& s)
{
    std::vector<std::uint8_t> key;
    std::vector<std::uint32_t> run;
    for (std::size_t j = 0; j < s.Order.size();) {
        std::size_t end = j + 1;
        while (end < s.Order.size() && !s.Starts[end])
            ++end;
        if (end - j > 1) {
            TKeyPool rest;
            for (std::size_t k = j; k < end; ++k) {
                key.clear();
                icu.TableRest(text(s.Order[k]), key);
                rest.Add(key.data(), key.size());
            }
            run.resize(end - j);
            for (std::uint32_t k = 0; k < run.size(); ++k)
                run[k] = k;
            std::sort(run.begin(), run.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return CompareBytes(rest.Key(a), rest.Key(b)) < 0; });
            const TRowIndex entries(s.Order.begin() + static_cast<std::ptrdiff_t>(j),
                                    s.Order.begin() + static_cast<std::ptrdiff_t>(end));
            for (std::size_t k = 0; k < run.size(); ++k) {
                s.Order[j + k] = entries[run[k]];
                s.Starts[j + k] = k == 0 || CompareBytes(rest.Key(run[k - 1]), rest.Key(run[k])) != 0;
            }
        }
        j = end;
    }
}

// Ranks texts by the collator: those the collator's table takes by keys from
// the table, the others by ICU's own sort keys (made with the collator's
// settings as QCollator makes them, but kept as bytes in one pool and sorted
// as bytes); the two lists then merge, compared by the collator.
std::uint64_t RankByIcuKeys(const TColumnView& view, const TRowIndex& rows, const TIcuCollator& icu, TRanks& keys,
                            TQueryProgress& progress, TSortStatistics& statistics)
{
    const auto text = [&](const TSortedTexts& s, std::uint32_t e) { return view.TextAt(view.Rank(rows[s.At[e]])); };
    TSortedTexts table;
    TSortedTexts other;
    TKeyPool tablePool;
    TKeyPool otherPool;
    if (icu.HasTable())
        tablePool.Reserve(rows.size(), rows.size() * 16);
    std::vector<std::uint8_t> key(256);
    std::vector<char16_t> units;
    // Every character kept, a leading U+FEFF too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        progress.Row(i);
        const std::uint32_t r = rows[i];
        if (!view.Holds(r))
            continue;
        const QByteArrayView utf8 = view.TextAt(view.Rank(r));
        if (icu.HasTable()) {
            key.clear();
            if (icu.TablePrimary(utf8, key)) {
                tablePool.Add(key.data(), key.size());
                table.At.push_back(static_cast<std::uint32_t>(i));
                continue;
            }
        }
        if (units.size() < static_cast<std::size_t>(utf8.size()))
            units.resize(static_cast<std::size_t>(utf8.size()) * 2);
        QChar* begin = reinterpret_cast<QChar*>(units.data());
        const QChar* end = decoder.appendToBuffer(begin, utf8);
        key.resize(std::max<std::size_t>(key.capacity(), 256));
        const std::size_t size = icu.SortKey(units.data(), static_cast<std::size_t>(end - begin), key);
        otherPool.Add(key.data(), size - 1);
        other.At.push_back(static_cast<std::uint32_t>(i));
    }
    statistics.TableKeys += table.At.size();
    statistics.CollatorKeys += other.At.size();
    TScratch scratch;
    SortTexts(tablePool, table, scratch);
    SortTexts(otherPool, other, scratch);
    tablePool = TKeyPool();
    otherPool = TKeyPool();
    BreakPrimaryTies(icu, [&](std::uint32_t e) { return text(table, e); }, table);

    // The merge: each run of the other texts finds its place among the table's
    // runs by a galloping search, so that a few such texts cost a few
    // comparisons each.
    std::uint64_t rank = NullsAndEmpties(view, rows, keys);
    // Where each run of the table's list begins, with its end; one run for all
    // when there is nothing to merge.
    std::vector<std::size_t> tableRuns;
    for (std::size_t j = 0; j < table.Order.size(); ++j)
        if (other.Order.empty() ? j == 0 : table.Starts[j])
            tableRuns.push_back(j);
    tableRuns.push_back(table.Order.size());
    std::size_t nextRun = 0; // the table's first run not ranked yet
    const auto rankTableRuns = [&](std::size_t to) {
        for (std::size_t j = tableRuns[nextRun]; j < tableRuns[to]; ++j)
            keys[table.At[table.Order[j]]] = table.Starts[j] ? ++rank : rank;
        nextRun = to;
    };
    const std::size_t runs = tableRuns.size() - 1;
    for (std::size_t j = 0; j < other.Order.size();) {
        std::size_t end = j + 1;
        while (end < other.Order.size() && !other.Starts[end])
            ++end;
        const QByteArrayView t = text(other, other.Order[j]);
        const auto below = [&](std::size_t run) {
            return icu.Compare(text(table, table.Order[tableRuns[run]]), t) < 0;
        };
        // The first run at or above t, from nextRun on.
        std::size_t low = nextRun;
        std::size_t high = nextRun;
        for (std::size_t step = 1; high < runs && below(high); step *= 2) {
            low = high + 1;
            high = std::min(runs, high + step);
        }
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (below(mid))
                low = mid + 1;
            else
                high = mid;
        }
        rankTableRuns(low);
        ++rank;
        // A text the table took may equal one it did not (a character composed or not).
        if (low < runs && icu.Compare(text(table, table.Order[tableRuns[low]]), t) == 0) {
            for (std::size_t k = tableRuns[low]; k < tableRuns[low + 1]; ++k)
                keys[table.At[table.Order[k]]] = rank;
            nextRun = low + 1;
        }
        for (std::size_t k = j; k < end; ++k)
            keys[other.At[other.Order[k]]] = rank;
        j = end;
    }
    rankTableRuns(runs);
    return rank;
}

// Sorts by one text column: the texts of the rows ranked once, then the rows
// by rank.
void SortText(const TColumnView& view, TRowIndex& rows, bool descending, const QCollator& collator,
              TQueryProgress& progress, TSortStatistics& statistics)
{
    TRanks keys;
    const std::optional<TIcuCollator> icu = TIcuCollator::Open(collator);
    const std::uint64_t top = icu ? RankByIcuKeys(view, rows, *icu, keys, progress, statistics)
                                  : RankByQtKeys(view, rows, collator, keys, progress, statistics);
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
        const TField& field = fields.at(static_cast<std::size_t>(key->Field));
        const TColumnView view = store.View(key->Field);
        const bool down = key->Descending;
        switch (FieldKind(field.DataType).Form()) {
        case TStoredForm::Int32:
            SortFixed<std::int32_t>(view, rows, down, [](std::int32_t v) { return I128(v); }, p);
            break;
        case TStoredForm::Int64:
            SortFixed<std::int64_t>(view, rows, down, [](std::int64_t v) { return I128(v); }, p);
            break;
        case TStoredForm::Int128:
            SortFixed<TDecimal::Int>(view, rows, down, [](TDecimal::Int v) { return v; }, p);
            break;
        case TStoredForm::Double:
            SortFixed<double>(view, rows, down, [](double v) { return I128(DoubleOrdinal(v)); }, p);
            break;
        case TStoredForm::Text:
            SortText(view, rows, down, collator, p, stats);
            break;
        }
    }
}
