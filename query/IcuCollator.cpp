#include "query/IcuCollator.h"

#include <QCollator>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr std::size_t TableSize = 0x250 + 0x100;

char32_t TableChar(std::size_t index)
{
    return index < 0x250 ? char32_t(index) : char32_t(0x1E00 + index - 0x250);
}

// The table's entry of the character at p (advanced past it), or -1 for a
// character the table has no room for. The text is well-formed UTF-8.
[[gnu::always_inline]] inline int NextIndex(const std::uint8_t*& p)
{
    const std::uint8_t b = *p;
    if (b < 0x80) {
        ++p;
        return b;
    }
    if (b < 0xE0) {
        const int c = ((b & 0x1F) << 6) | (p[1] & 0x3F);
        p += 2;
        return c < 0x250 ? c : -1;
    }
    if (b == 0xE1 && p[1] >= 0xB8 && p[1] <= 0xBB) {
        const int c = 0x250 + ((p[1] - 0xB8) << 6) + (p[2] & 0x3F);
        p += 3;
        return c;
    }
    return -1;
}

// The code points of a character's canonical decomposition.
std::u32string Decomposed(const UNormalizer2* nfd, const UChar* text, int32_t length)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar out[64];
    const int32_t n = unorm2_normalize(nfd, text, length, out, 64, &status);
    std::u32string cps;
    if (U_FAILURE(status))
        return cps;
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(out, i, n, c);
        cps += char32_t(c);
    }
    return cps;
}

bool IsStarter(char32_t c)
{
    return u_getCombiningClass(UChar32(c)) == 0;
}

// Learns the weights of the characters of the table from the collator's own
// collation elements; nullptr when its settings make the weights of one
// character depend on more than the character.
std::unique_ptr<const TIcuCollator::TTable> LearnTable(const UCollator* c)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto attribute = [&](UColAttribute a) { return ucol_getAttribute(c, a, &status); };
    const UColAttributeValue strength = attribute(UCOL_STRENGTH);
    if (attribute(UCOL_FRENCH_COLLATION) != UCOL_OFF || attribute(UCOL_CASE_FIRST) != UCOL_OFF ||
        attribute(UCOL_CASE_LEVEL) != UCOL_OFF || attribute(UCOL_ALTERNATE_HANDLING) != UCOL_NON_IGNORABLE ||
        attribute(UCOL_HIRAGANA_QUATERNARY_MODE) == UCOL_ON ||
        (strength != UCOL_PRIMARY && strength != UCOL_SECONDARY && strength != UCOL_TERTIARY))
        return nullptr;
    const bool numeric = attribute(UCOL_NUMERIC_COLLATION) == UCOL_ON;
    int32_t reorder[1];
    if (ucol_getReorderCodes(c, reorder, 1, &status) != 0 || U_FAILURE(status))
        return nullptr;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status))
        return nullptr;

    auto table = std::make_unique<TIcuCollator::TTable>();
    table->Levels = strength == UCOL_PRIMARY ? 1 : strength == UCOL_SECONDARY ? 2 : 3;
    std::vector<std::array<std::vector<std::uint32_t>, 3>> weights(TableSize);
    std::vector<std::u32string> decomposed(TableSize);
    for (std::size_t i = 0; i < TableSize; ++i) {
        const char32_t ch = TableChar(i);
        // A character that starts with a combining mark reorders with the marks before it.
        if (ch == 0 || u_getIntPropertyValue(UChar32(ch), UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0)
            continue;
        // Digits compare by their numbers' values in numeric mode.
        if (numeric && u_charType(UChar32(ch)) == U_DECIMAL_DIGIT_NUMBER)
            continue;
        const UChar text[1] = {UChar(ch)};
        UCollationElements* elements = ucol_openElements(c, text, 1, &status);
        if (U_FAILURE(status))
            return nullptr;
        // Old-style 32-bit elements: a weight longer than they hold goes on in a
        // continuation (the low bytes: primary, secondary, the tertiary's six bits).
        std::vector<std::array<std::uint32_t, 3>> full;
        bool fits = true;
        for (int32_t ce; (ce = ucol_next(elements, &status)) != UCOL_NULLORDER && U_SUCCESS(status);) {
            const auto e = static_cast<std::uint32_t>(ce);
            if ((e & 0xC0) == 0xC0) {
                if (full.empty()) {
                    fits = false;
                    break;
                }
                full.back()[0] |= e >> 16;
                full.back()[1] |= (e >> 8) & 0xFF;
                full.back()[2] |= e & 0x3F;
            } else {
                // Without upper case first or a case level, the case bits take no part.
                full.push_back({e >> 16 << 16, ((e >> 8) & 0xFF) << 8, (e & 0x3F) << 8});
            }
        }
        ucol_closeElements(elements);
        if (U_FAILURE(status))
            return nullptr;
        // A character that starts with no primary weight joins the one before it.
        if (!fits || full.empty() || full[0][0] == 0)
            continue;
        std::array<std::vector<std::uint32_t>, 3> w;
        for (const auto& ce : full)
            for (std::size_t level = 0; level < 3; ++level)
                if (ce[level] != 0)
                    w[level].push_back(ce[level]);
        if (w[0].size() > 4 || w[1].size() > 4 || w[2].size() > 4)
            continue;
        weights[i] = w;
        decomposed[i] = Decomposed(nfd, text, 1);
        // One starter and its marks: two characters can only join at the second's start.
        const std::u32string& d = decomposed[i];
        if (d.empty() || !IsStarter(d[0]) || std::any_of(d.begin() + 1, d.end(), IsStarter))
            continue;
        table->Chars[i].InTable = true;
    }

    // A contraction (or a prefix) that spans two starters can join two characters
    // of the table: one of its starters must then never lead a character of the
    // table. Marks after a starter can only join within one character, whose own
    // elements the table holds already.
    USet* contractions = uset_openEmpty();
    ucol_getContractionsAndExpansions(c, contractions, nullptr, true, &status);
    if (U_FAILURE(status)) {
        uset_close(contractions);
        return nullptr;
    }
    std::map<char32_t, std::vector<std::size_t>> leading; // a starter, the characters it leads
    for (std::size_t i = 0; i < TableSize; ++i)
        if (table->Chars[i].InTable)
            leading[decomposed[i][0]].push_back(i);
    const int32_t items = uset_getItemCount(contractions);
    for (int32_t item = 0; item < items; ++item) {
        UChar32 from;
        UChar32 to;
        UChar text[64];
        const int32_t length = uset_getItem(contractions, item, &from, &to, text, 64, &status);
        if (U_FAILURE(status)) {
            uset_close(contractions);
            return nullptr;
        }
        if (length <= 0)
            continue;
        // A boundary between two characters of the table always comes before a starter.
        const std::u32string cps = Decomposed(nfd, text, length);
        if (std::none_of(cps.begin() + (cps.empty() ? 0 : 1), cps.end(), IsStarter))
            continue;
        // Then one of its starters, the one that leads the fewest characters, goes
        // with those characters; none need go when one leads none.
        std::vector<std::size_t>* fewest = nullptr;
        for (const char32_t cp : cps) {
            if (!IsStarter(cp))
                continue;
            const auto it = leading.find(cp);
            if (it == leading.end() || it->second.empty()) {
                fewest = nullptr;
                break;
            }
            if (!fewest || it->second.size() < fewest->size())
                fewest = &it->second;
        }
        if (fewest) {
            for (const std::size_t i : *fewest)
                table->Chars[i].InTable = false;
            fewest->clear();
        }
    }
    uset_close(contractions);

    // Each level's weights (up to four bytes) become codes of one byte, in
    // their order, from 2 up: below them, 1 separates levels and 0 ends a key.
    std::array<std::map<std::uint32_t, std::uint8_t>, 3> codes;
    for (std::size_t level = 0; level < 3; ++level) {
        std::set<std::uint32_t> used;
        for (std::size_t i = 0; i < TableSize; ++i)
            if (table->Chars[i].InTable)
                used.insert(weights[i][level].begin(), weights[i][level].end());
        if (used.size() > 254)
            return nullptr;
        for (const std::uint32_t w : used)
            codes[level].emplace(w, static_cast<std::uint8_t>(codes[level].size() + 2));
    }
    for (std::size_t i = 0; i < TableSize; ++i) {
        TIcuCollator::TWeights& t = table->Chars[i];
        if (!t.InTable)
            continue;
        for (std::size_t level = 0; level < 3; ++level) {
            const auto& w = weights[i][level];
            t.Count[level] = static_cast<std::uint8_t>(w.size());
            for (std::size_t k = 0; k < w.size(); ++k)
                t.Level[level][k] = codes[level].at(w[k]);
        }
    }
    return table;
}

} // namespace

void TIcuCollator::TClose::operator()(UCollator* c) const
{
    ucol_close(c);
}

std::optional<TIcuCollator> TIcuCollator::Open(const QCollator& collator)
{
    const QLocale locale = collator.locale();
    if (locale.language() == QLocale::C)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    char id[ULOC_FULLNAME_CAPACITY];
    uloc_forLanguageTag(locale.bcp47Name().toLatin1().constData(), id, sizeof id, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    TIcuCollator out;
    out.FCollator.reset(ucol_open(id, &status));
    if (U_FAILURE(status) || !out.FCollator)
        return std::nullopt;
    // As QCollator sets them.
    UCollator* c = out.FCollator.get();
    ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(c, UCOL_STRENGTH,
                      collator.caseSensitivity() == Qt::CaseSensitive ? UCOL_DEFAULT_STRENGTH : UCOL_SECONDARY,
                      &status);
    ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, collator.numericMode() ? UCOL_ON : UCOL_OFF, &status);
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, collator.ignorePunctuation() ? UCOL_SHIFTED : UCOL_NON_IGNORABLE,
                      &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.FTable = LearnTable(c);
    return out;
}

std::size_t TIcuCollator::SortKey(const char16_t* text, std::size_t textSize, std::vector<std::uint8_t>& key) const
{
    const auto* units = reinterpret_cast<const UChar*>(text);
    const auto length = static_cast<std::int32_t>(textSize);
    auto size = static_cast<std::size_t>(
        ucol_getSortKey(FCollator.get(), units, length, key.data(), static_cast<std::int32_t>(key.size())));
    if (size > key.size()) {
        key.resize(size);
        size = static_cast<std::size_t>(
            ucol_getSortKey(FCollator.get(), units, length, key.data(), static_cast<std::int32_t>(key.size())));
    }
    return size;
}

int TIcuCollator::Compare(QByteArrayView a, QByteArrayView b) const
{
    UErrorCode status = U_ZERO_ERROR;
    return ucol_strcollUTF8(FCollator.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                            static_cast<int32_t>(b.size()), &status);
}

namespace {

// Gathers eight bytes of a key from byte `from` on, as a big-endian number.
class TChunkBytes
{
public:
    explicit TChunkBytes(std::size_t from) : FSkip(from) {}
    bool Full() const { return FTaken == 8; }
    [[gnu::always_inline]] void Add(const std::uint8_t* bytes, std::size_t count)
    {
        if (FSkip >= count) {
            FSkip -= count;
            return;
        }
        for (std::size_t b = FSkip; b < count && FTaken < 8; ++b) {
            FChunk = (FChunk << 8) | bytes[b];
            ++FTaken;
        }
        FSkip = 0;
    }
    // A shift by 64 is undefined, so no bytes taken is said outright.
    std::uint64_t Chunk() const
    {
        return FTaken == 0 ? 0 : FTaken == 8 ? FChunk : FChunk << (8 * (8 - FTaken));
    }

private:
    std::size_t FSkip;
    std::uint64_t FChunk = 0;
    std::size_t FTaken = 0;
};

} // namespace

std::optional<std::uint64_t> TIcuCollator::TableHead(QByteArrayView utf8) const
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto* end = p + utf8.size();
    TChunkBytes chunk(0);
    // Every character is looked up, however soon the chunk is full.
    while (p < end) {
        const int i = NextIndex(p);
        if (i < 0)
            return std::nullopt;
        const TWeights& w = FTable->Chars[static_cast<std::size_t>(i)];
        if (!w.InTable)
            return std::nullopt;
        chunk.Add(w.Level[0].data(), w.Count[0]);
    }
    if (chunk.Full())
        return chunk.Chunk();
    return TableChunk(utf8, 0);
}

std::uint64_t TIcuCollator::TableChunk(QByteArrayView utf8, std::size_t from) const
{
    const auto* begin = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto* end = begin + utf8.size();
    TChunkBytes chunk(from);
    static constexpr std::uint8_t Separator = 1;
    for (std::size_t level = 0; level < static_cast<std::size_t>(FTable->Levels) && !chunk.Full(); ++level) {
        if (level > 0)
            chunk.Add(&Separator, 1);
        for (const std::uint8_t* p = begin; p < end && !chunk.Full();) {
            const TWeights& w = FTable->Chars[static_cast<std::size_t>(NextIndex(p))];
            chunk.Add(w.Level[level].data(), w.Count[level]);
        }
    }
    return chunk.Chunk();
}

std::uint64_t TIcuCollator::SortKeyChunk(const char16_t* text, std::size_t length, std::size_t from,
                                         std::vector<std::uint8_t>& key) const
{
    if (key.size() < 256)
        key.resize(256);
    // Without the closing zero.
    const std::size_t size = SortKey(text, length, key) - 1;
    TChunkBytes chunk(0);
    if (from < size)
        chunk.Add(key.data() + from, std::min<std::size_t>(8, size - from));
    return chunk.Chunk();
}
