#include "core/SysUtils.h"

#include "core/Errors.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace {

// Digits are ASCII only: other scripts' digits are no part of a size.
std::optional<std::int32_t> ParseInt(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(s.size() - i));
    for (const QChar c : s.sliced(i)) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    const char* p = ascii.data();
    const char* end = p + ascii.size();
    const auto isDigit = [](const char* at, const char* last, int base) {
        return at < last && (base == 10 ? std::isdigit(static_cast<unsigned char>(*at))
                                        : std::isxdigit(static_cast<unsigned char>(*at)));
    };

    int prefix = 0;
    if (p < end && (*p == '$' || *p == 'x' || *p == 'X'))
        prefix = 1;
    else if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        prefix = 2;
    if (prefix > 0) {
        p += prefix;
        if (!isDigit(p, end, 16))
            return std::nullopt;
        // At most eight significant digits, the 32 bits read as signed.
        std::uint32_t value = 0;
        const auto r = std::from_chars(p, end, value, 16);
        if (r.ec != std::errc() || r.ptr != end)
            return std::nullopt;
        return static_cast<std::int32_t>(value);
    }

    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    if (!isDigit(p, end, 10))
        return std::nullopt;
    std::int64_t value = 0;
    const auto r = std::from_chars(p, end, value);
    if (r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

namespace {

// A NUL would end the line on a terminal or in a log: shown as \0.
QString Shown(QStringView value)
{
    QString shown = value.toString();
    return shown.contains(QChar(0)) ? shown.replace(QChar(0), QStringLiteral("\\0")) : shown;
}

} // namespace

QString MessageValue(QStringView value, qsizetype maxLength)
{
    if (value.size() <= maxLength)
        return Shown(value);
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
    return Shown(value.first(cut)) + ellipsis;
}

std::int32_t StrToInt(const QString& text)
{
    if (const auto value = ParseInt(text))
        return *value;
    throw EConvertError(u'\'' + MessageValue(text) + QStringLiteral("' is not a valid integer value"));
}
