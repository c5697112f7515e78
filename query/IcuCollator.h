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
// byte a character, then for each further level the collator compares a
// separator and that level's weights. Keys are read eight bytes at a time
// (TableHead, TableChunk), so that a sort makes only as much of a key as
// tells it from its neighbours. The table's keys order such texts exactly as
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
    // The first eight bytes of a UTF-8 text's key from the table, as a
    // big-endian number, zeros past the key's end; nullopt when a character
    // is not in the table. A key's bytes are never zero: the key ends where a
    // chunk's last byte is.
    std::optional<std::uint64_t> TableHead(QByteArrayView utf8) const;
    // The eight bytes from byte `from` of the key of a text TableHead took.
    std::uint64_t TableChunk(QByteArrayView utf8, std::size_t from) const;
    // The eight bytes from byte `from` of ICU's sort key of a UTF-16 text
    // (without its closing zero), zeros past its end.
    std::uint64_t SortKeyChunk(const char16_t* text, std::size_t length, std::size_t from,
                               std::vector<std::uint8_t>& key) const;

    struct TWeights
    {
        // Weights of each level, primary, secondary, tertiary, 2 and up: a 1
        // separates the levels of a key.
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
