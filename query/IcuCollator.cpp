#include "query/IcuCollator.h"

#include <QCollator>

#include <unicode/ucol.h>
#include <unicode/uloc.h>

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
