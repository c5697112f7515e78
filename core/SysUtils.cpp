#include "core/SysUtils.h"

#include "core/Errors.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace {

int HexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Digits are ASCII only: other scripts' digits are no part of a size.
std::optional<std::int32_t> ParseInt(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    if (i == s.size())
        return std::nullopt;

    qsizetype hexStart = -1;
    if (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')
        hexStart = i + 1;
    else if (s[i] == u'0' && i + 1 < s.size() && (s[i + 1] == u'x' || s[i + 1] == u'X'))
        hexStart = i + 2;

    if (hexStart >= 0) {
        if (hexStart == s.size())
            return std::nullopt;
        std::uint32_t value = 0;
        int significant = 0;
        for (qsizetype j = hexStart; j < s.size(); ++j) {
            const int digit = HexDigitValue(s[j].unicode());
            if (digit < 0)
                return std::nullopt;
            if (significant > 0 || digit != 0)
                ++significant;
            if (significant > 8)
                return std::nullopt;
            value = (value << 4) | std::uint32_t(digit);
        }
        return static_cast<std::int32_t>(value);
    }

    bool negative = false;
    if (s[i] == u'+' || s[i] == u'-') {
        negative = s[i] == u'-';
        ++i;
    }
    if (i == s.size())
        return std::nullopt;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

QString MessageValue(QStringView value, qsizetype maxLength)
{
    if (value.size() <= maxLength)
        return value.toString();
    const QChar ellipsis(0x2026);
    const qsizetype room = std::max<qsizetype>(maxLength - 1, 0);
    // Only the start is searched: a boundary finder lays out all it is given.
    // A cut at `room` that splits a letter from its marks or a surrogate pair
    // moves back to where that character starts.
    const QStringView head = value.first(std::min(room + 1, value.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head.data(), head.size());
    finder.setPosition(room);
    qsizetype cut = finder.isAtBoundary() ? room : finder.toPreviousBoundary();
    if (cut <= 0) {
        // One character longer than the room (a letter with many marks): cut
        // it, but never between the halves of a surrogate pair.
        cut = room;
        if (cut > 0 && value[cut - 1].isHighSurrogate() && value[cut].isLowSurrogate())
            --cut;
    }
    return value.first(cut).toString() + ellipsis;
}

std::int32_t StrToInt(const QString& text)
{
    if (const auto value = ParseInt(text))
        return *value;
    throw EConvertError(u'\'' + MessageValue(text) + QStringLiteral("' is not a valid integer value"));
}
