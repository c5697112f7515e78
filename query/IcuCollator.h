#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QCollator;
struct UCollator;

// The ICU collator a QCollator uses, opened with its locale and settings, for
// sort keys as bytes (QCollatorSortKey keeps them hidden, and comparing those
// objects costs several times more than comparing bytes).
//
// Beside ICU's own keys it keeps a table of the weights of the characters
// whose collation never depends on their neighbours under this collator
// (most Latin letters, digits and punctuation in most locales), learnt from
// ICU when opened. A text made only of those characters gets a key from the
// table, a few times faster than ICU makes one: its primary weights, one
// byte a character (TablePrimary), and only where those tie, the weights of
// the other levels (TableRest). The table's keys order such texts exactly as
// ICU's keys do, but the two kinds of keys never compare with each other.
class TIcuCollator
{
public:
    // nullopt when the collator does not use ICU (the C locale compares code units).
    static std::optional<TIcuCollator> Open(const QCollator& collator);

    // The sort key of a UTF-16 text into key (grown when short); returns its length,
    // the closing zero byte included. Keys compare as the texts collate.
    std::size_t SortKey(const char16_t* text, std::size_t length, std::vector<std::uint8_t>& key) const;

    // Compares two UTF-8 texts as the collator does: below, equal or above zero.
    int Compare(QByteArrayView a, QByteArrayView b) const;

    // False when the collator's settings rule the table out (such as upper
    // case first, accents compared backwards or punctuation ignored).
    bool HasTable() const { return FTable != nullptr; }
    // Appends the primary weights of a UTF-8 text, a nonzero byte each; false
    // (key then holds some of them) when a character is not in the table.
    bool TablePrimary(QByteArrayView utf8, std::vector<std::uint8_t>& key) const;
    // Appends the weights of the levels after the primary that the collator
    // compares, each level closed by a zero byte, for a text TablePrimary took.
    // Texts with equal primary weights compare as their rests do.
    void TableRest(QByteArrayView utf8, std::vector<std::uint8_t>& key) const;

    struct TWeights
    {
        // Nonzero weights of each level, primary, secondary, tertiary.
        std::array<std::array<std::uint8_t, 4>, 3> Level{};
        std::array<std::uint8_t, 3> Count{};
        bool InTable = false;
    };
    struct TTable
    {
        // U+0000-U+024F, then U+1E00-U+1EFF.
        std::array<TWeights, 0x250 + 0x100> Chars;
        int Levels = 3; // 2 when case is ignored
    };

private:
    struct TClose
    {
        void operator()(UCollator* c) const;
    };
    std::unique_ptr<UCollator, TClose> FCollator;
    std::unique_ptr<const TTable> FTable;
};
