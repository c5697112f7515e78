/*
 * Tests UTF-8 cell texts against one word, as a substring or as the whole value. The constructor
 * prepares the word once; Matches then compares raw bytes when case counts, folds byte by byte
 * when word and text allow it, and otherwise decodes the text and leaves the folding to Qt.
 * CanMatchOnly looks at the word alone, so a caller can rule out a column without reading its
 * texts.
 */
#include "query/TextMatch.h"

#include <QStringView>

#include <algorithm>
#include <cstring>

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Folds the text side alone, so the word must already be lower-case; both must hold `size` bytes.
bool EqualFolded(const char* text, const char* lowerWord, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (Lower(text[i]) != lowerWord[i])
            return false;
    return true;
}

// Two characters outside ASCII fold to ASCII letters: U+017F (long s, C5 BF)
// to s and U+212A (the Kelvin sign, E2 84 AA) to k. A text with neither lead
// byte can be compared byte by byte against an ASCII word.
bool MayFoldToAscii(QByteArrayView utf8)
{
    for (const char c : utf8)
        if (c == '\xC5' || c == '\xE2')
            return true;
    return false;
}

} // namespace

TTextMatcher::TTextMatcher(const QString& word, bool matchCase, bool wholeValue)
    : FWord(word), FUtf8(word.toUtf8()), FMatchCase(matchCase), FWhole(wholeValue)
{
    // The cast matters where char is signed: a byte from 0x80 up would be negative and pass as
    // ASCII.
    FAscii = std::all_of(FUtf8.begin(), FUtf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!FMatchCase && FAscii)
        FUtf8 = FUtf8.toLower();
}

bool TTextMatcher::Matches(QByteArrayView utf8) const
{
    const std::string_view text(utf8.data(), static_cast<std::size_t>(utf8.size()));
    const std::string_view word(FUtf8.constData(), static_cast<std::size_t>(FUtf8.size()));
    if (FMatchCase)
        return FWhole ? text == word : text.find(word) != std::string_view::npos;
    if (FAscii && !MayFoldToAscii(utf8)) {
        if (FWhole)
            return text.size() == word.size() && EqualFolded(text.data(), word.data(), word.size());
        // Must precede word[0] and word.size() - 1, which would wrap round for an empty word.
        if (word.empty())
            return true;
        // Keeps the unsigned subtraction for `last` from wrapping.
        if (text.size() < word.size())
            return false;
        const char first = word[0];
        const char upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - ('a' - 'A')) : first;
        const char* p = text.data();
        // The last possible start, itself tried: 5 bytes of text and a 3-byte word give offset 2.
        const char* const last = text.data() + (text.size() - word.size());
        for (; p <= last; ++p)
            if ((*p == first || *p == upper) && EqualFolded(p + 1, word.data() + 1, word.size() - 1))
                return true;
        return false;
    }
    const QString cell = QString::fromUtf8(utf8);
    if (FWhole)
        return QString::compare(cell, FWord, Qt::CaseInsensitive) == 0;
    return cell.contains(FWord, Qt::CaseInsensitive);
}

// True promises no match, since order and repeats are ignored: "21" passes for the alphabet "12".
// An empty word always passes.
bool TTextMatcher::CanMatchOnly(std::string_view alphabet) const
{
    for (const QChar c : FWord) {
        const char16_t u = c.unicode();
        // Only the Kelvin sign and the long s fold into ASCII from outside it.
        char a;
        if (u < 0x80)
            a = static_cast<char>(u);
        else if (!FMatchCase && u == 0x212A)
            a = 'k';
        else if (!FMatchCase && u == 0x017F)
            a = 's';
        else
            return false;
        const bool found = FMatchCase ? alphabet.find(a) != std::string_view::npos
                                      : std::any_of(alphabet.begin(), alphabet.end(),
                                                    [&](char b) { return Lower(a) == Lower(b); });
        if (!found)
            return false;
    }
    return true;
}
