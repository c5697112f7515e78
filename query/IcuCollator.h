#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QCollator;
struct UCollator;

// The ICU collator a QCollator uses, opened with its locale and settings, for
// sort keys as bytes (QCollatorSortKey keeps them hidden, and comparing those
// objects costs several times more than comparing bytes).
class TIcuCollator
{
public:
    // nullopt when the collator does not use ICU (the C locale compares code units).
    static std::optional<TIcuCollator> Open(const QCollator& collator);

    // The sort key of a UTF-16 text into key (grown when short); returns its length,
    // the closing zero byte included. Keys compare as the texts collate.
    std::size_t SortKey(const char16_t* text, std::size_t length, std::vector<std::uint8_t>& key) const;

private:
    struct TClose
    {
        void operator()(UCollator* c) const;
    };
    std::unique_ptr<UCollator, TClose> FCollator;
};
