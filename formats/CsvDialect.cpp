/*
 * Turns CSV values written in a user's dialect into the text the field kinds parse, and words the
 * message for a value that was refused. The functions that take an option's name or a file's head
 * yield the settings of a TCsvDialect. DialectValue then sends numbers through DialectNumber and
 * dates through DialectDateTime, which rests on TDateFormat::Canonical. ExpectedForm repeats that
 * conversion to find out which step failed. A converted value is a view into either the input or
 * the caller's buffer, so both must stay alive and unchanged while it is used.
 */
#include "formats/CsvDialect.h"

#include "store/Field.h"
#include "store/FieldDefs.h"
#include "store/FieldKind.h"
#include "store/Value.h"

#include <QIODevice>
#include <QSet>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>

namespace {

// Lower case and in calendar order, because ReadMonthName lowers only the value's letters before
// comparing and returns the index plus one.
constexpr std::array<std::string_view, 12> MonthNames{"january", "february", "march",     "april",   "may",      "june",
                                                      "july",    "august",   "september", "october", "november", "december"};

// Changes A to Z alone, so no locale plays a part and the bytes of a UTF-8 sequence pass through
// as they are.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An English month's name or its first three letters, any case, from `at`: 1 to 12; 0 for none.
int ReadMonthName(std::string_view value, std::size_t& at)
{
    std::size_t end = at;
    // Takes the whole run of letters before comparing, so a word is not accepted for its
    // beginning: "marc" has four letters, fits neither "mar" nor "march", and gives 0.
    while (end < value.size() && IsLetter(value[end]))
        ++end;
    const std::size_t size = end - at;
    for (std::size_t m = 0; m < MonthNames.size(); ++m) {
        const std::string_view name = MonthNames[m];
        if (size != 3 && size != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < size && same; ++i)
            same = Lower(value[at + i]) == name[i];
        if (same) {
            // The position moves past the name only on a match; when the result is 0 the caller's
            // `at` is where it was.
            at = end;
            return int(m) + 1;
        }
    }
    return 0;
}

} // namespace

// Goes through the directives once and notes which parts of a date occur; on refusal the reason
// goes to `why` if the caller passed one. Repeated directives are accepted, and Canonical then
// keeps the value read last.
std::optional<TDateFormat> TDateFormat::Make(const QString& format, QString* why)
{
    const auto refuse = [&](const QString& reason) -> std::optional<TDateFormat> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    TDateFormat made;
    bool year = false, month = false, day = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c.unicode() > 0x7F)
            return refuse(QStringLiteral("'%1' is no ASCII character").arg(c));
        if (c != u'%')
            continue;
        // Without this test the step to the next character would run past the end, here and again
        // in Canonical, which takes the character after a % without looking.
        if (i + 1 == format.size())
            return refuse(QStringLiteral("a % at the end names no directive"));
        const char d = char(format[++i].unicode());
        switch (d) {
        case 'Y':
        case 'y': year = true; break;
        case 'm':
        case 'b':
        case 'B': month = true; break;
        case 'd': day = true; break;
        case 'H':
        case 'M':
        // One of the three is enough to make this a format with a time. Parts the format leaves
        // out stay 0 in Canonical, so %H alone gives minutes and seconds of 00.
        case 'S': made.FHasTime = true; break;
        case '%': break;
        default:
            return refuse(u'%' + format[i] + QStringLiteral(" is not supported (only %Y %y %m %b %B %d %H %M %S %%)"));
        }
    }
    // Canonical fills YYYY-MM-DD from these three; a part missing from the format would come out
    // as 0.
    if (!year || !month || !day)
        return refuse(QStringLiteral("it needs a year (%Y or %y), a month (%m, %b or %B) and %d"));
    made.FFormat = format.toStdString();
    return made;
}

// Walks the format and the value side by side: a directive consumes digits or a month's name, and
// any other character must match itself. With %d.%m.%Y, 5.3.2024 becomes 2024-03-05. The calendar
// is not consulted: 31.02.2024 becomes 2024-02-31, which is left for the parser of the result to
// judge. `out` is written only on success.
bool TDateFormat::Canonical(std::string_view value, std::string& out) const
{
    int parts[6] = {0, 0, 0, 0, 0, 0}; // Y m d H M S
    std::size_t at = 0;
    for (std::size_t i = 0; i < FFormat.size(); ++i) {
        char c = FFormat[i];
        if (c == '%') {
            c = FFormat[++i];
            if (c == 'b' || c == 'B') {
                parts[1] = ReadMonthName(value, at);
                if (parts[1] == 0)
                    return false;
                continue;
            }
            if (c != '%') {
                static constexpr std::string_view Letters = "YmdHMS";
                // The position in Letters is also the index in `parts`; %y has no letter there and
                // shares place 0 with %Y.
                const std::size_t part = c == 'y' ? 0 : Letters.find(c);
                // At most the directive's width, at least one digit; years all of theirs.
                const std::size_t width = c == 'Y' ? 4 : 2;
                std::size_t digits = 0;
                int n = 0;
                // Digits are taken greedily, which matters when a format has no separators: with
                // %d%m%Y, 1122024 gives day 11, month 22 and only 024 for the year, so the width
                // test below refuses it.
                while (digits < width && at < value.size() && value[at] >= '0' && value[at] <= '9') {
                    n = n * 10 + (value[at++] - '0');
                    ++digits;
                }
                if (digits == 0 || ((c == 'Y' || c == 'y') && digits != width))
                    return false;
                // Two-digit years 00 to 68 belong to 2000 and 69 to 99 to 1900: 68 is 2068, 69 is
                // 1969.
                if (c == 'y')
                    n += n < 69 ? 2000 : 1900;
                parts[part] = n;
                continue;
            }
        }
        // Reached by plain characters and by %%, for which `c` is by now the second percent sign.
        if (at == value.size() || value[at] != c)
            return false;
        ++at;
    }
    // Text left over after the format is a refusal; this is why DialectDateTime cuts off a time
    // zone before it calls down to here.
    if (at != value.size())
        return false;
    char text[32];
    // Padding with zeros makes the short forms uniform, so that 5.3.2024 and 05.03.2024 give the
    // same text.
    const int size = FHasTime ? std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts[0], parts[1],
                                              parts[2], parts[3], parts[4], parts[5])
                              : std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts[0], parts[1], parts[2]);
    out.assign(text, std::size_t(size));
    return true;
}

// Returns 0 for a name it does not know. A tab may be given as the character itself, as a
// backslash and t, or as the word in any case.
char DelimiterNamed(const QString& name)
{
    if (name == QLatin1String(",") || name == QLatin1String(";") || name == QLatin1String("|"))
        return char(name[0].unicode());
    if (name == QLatin1String("\t") || name == QLatin1String("\\t") || name.compare(QLatin1String("tab"), Qt::CaseInsensitive) == 0)
        return '\t';
    return 0;
}

// Counts the candidates in the first line only, outside quotes. The pipe is not among them, so a
// file separated by pipes needs its delimiter named.
char DetectDelimiter(std::string_view head)
{
    std::size_t commas = 0, tabs = 0, semicolons = 0;
    bool quoted = false;
    for (const char c : head) {
        // A doubled quote inside a quoted field flips the state twice and so leaves it unchanged.
        // Line breaks within quotes do not end the count either.
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == '\n' || c == '\r')
            break;
        else if (c == ',')
            ++commas;
        else if (c == '\t')
            ++tabs;
        else if (c == ';')
            ++semicolons;
    }
    // A tab wins a tie with the semicolon but not with the comma: 2 tabs, 2 semicolons and 1 comma
    // give a tab. A semicolon must beat both others, and a line with no candidate at all falls
    // through to the comma.
    if (tabs > commas && tabs >= semicolons)
        return '\t';
    if (semicolons > commas && semicolons > tabs)
        return ';';
    return ',';
}

char DetectDelimiter(QIODevice& device)
{
    // Peeking leaves the device's position alone, so the reader still gets the first line. A
    // longer first line is judged by its first 64 KiB.
    const QByteArray head = device.peek(64 * 1024);
    return DetectDelimiter(std::string_view(head.constData(), std::size_t(head.size())));
}

char ThousandsNamed(const QString& name)
{
    if (name == QLatin1String(".") || name == QLatin1String(",") || name == QLatin1String("'"))
        return char(name[0].unicode());
    // Every single white-space character, a no-break space included, becomes the plain blank,
    // which SeparatorAt then takes for all the blanks it knows.
    if (name.size() == 1 && name[0].isSpace())
        return ' ';
    if (name.compare(QLatin1String("blank"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("space"), Qt::CaseInsensitive) == 0)
        return ' ';
    return 0;
}

std::optional<TTimeZoneRule> TimeZoneNamed(const QString& name)
{
    if (name.compare(QLatin1String("utc"), Qt::CaseInsensitive) == 0)
        return TTimeZoneRule::ToUtc;
    if (name.compare(QLatin1String("drop"), Qt::CaseInsensitive) == 0)
        return TTimeZoneRule::Drop;
    // Refuse has no name of its own here; nullopt means the name is unknown, not that zones are
    // refused.
    return std::nullopt;
}

// Looks for settings that give one character two meanings, and returns the first clash found, or
// an empty string. The delimiter test comes first, so a decimal comma with a comma delimiter is
// reported even when the thousands separator clashes too.
QString TCsvDialect::Conflict() const
{
    if (DecimalComma && Delimiter == ',')
        return QStringLiteral("--decimal-comma with --delimiter ',': decimals would need quotes; give --delimiter ';'");
    if (Thousands == '.' && !DecimalComma)
        return QStringLiteral("--thousands .: the point is the decimal mark; give --decimal-comma too when decimals "
                              "are written with a comma");
    if (Thousands == ',' && DecimalComma)
        return QStringLiteral("--thousands , with --decimal-comma: the comma is the decimal mark");
    return {};
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The separator's bytes at `at` (0: none); a blank also stands for U+00A0
// and U+202F, which keep digits together.
std::size_t SeparatorAt(char thousands, std::string_view value, std::size_t at)
{
    if (thousands == 0 || at >= value.size())
        return 0;
    // The result is a length in bytes, since the two special blanks take two and three bytes in
    // UTF-8; the caller skips that many.
    if (value[at] == thousands)
        return 1;
    if (thousands == ' ') {
        const std::string_view rest = value.substr(at);
        if (rest.starts_with("\xC2\xA0"))
            return 2;
        if (rest.starts_with("\xE2\x80\xAF"))
            return 3;
    }
    return 0;
}

// A number with the dialect's decimal mark and digit groups, as the kinds
// read it: the mark a point, separators dropped where they stand between
// groups of three digits before the mark. nullopt for the other mark where
// it is no separator, or digits grouped otherwise.
std::optional<std::string_view> DialectNumber(const TCsvDialect& dialect, std::string_view value, std::string& buffer)
{
    const char mark = dialect.DecimalComma ? ',' : '.';
    const char other = dialect.DecimalComma ? '.' : ',';
    // Without any mark there is nothing to turn, and the value is returned uncopied. For a blank
    // separator the set also holds C2 and E2, the lead bytes of U+00A0 and U+202F; without them a
    // number grouped by those blanks would slip through here unchanged.
    if (value.find_first_of(dialect.Thousands == ' ' ? std::string_view(".,' \xC2\xE2") : std::string_view(".,'")) ==
        std::string_view::npos)
        return value;
    buffer.clear();
    std::size_t at = 0;
    if (at < value.size() && (value[at] == '-' || value[at] == '+'))
        buffer += value[at++];
    // The whole part: groups of digits, the first of one to three, the rest of three.
    std::size_t group = 0;
    bool grouped = false;
    // With a decimal comma and a point for thousands, 1.234,5 runs like this: one digit,
    // separator, three digits, then the comma ends the loop with "1234" in the buffer. The
    // separator is tested before the other mark because the two may be the same character.
    for (; at < value.size(); ++at) {
        const char c = value[at];
        if (IsDigit(c)) {
            buffer += c;
            ++group;
        } else if (const std::size_t size = SeparatorAt(dialect.Thousands, value, at)) {
            // Refuses a separator with no digit before it, a first group of more than three
            // digits, and a later group of any length but three. 1234.567 fails at the point
            // because its first group has four digits.
            if (group == 0 || group > 3 || (grouped && group != 3))
                return std::nullopt;
            grouped = true;
            group = 0;
            // The loop's own step adds the last byte.
            at += size - 1;
        } else if (c == mark || c == 'e' || c == 'E') {
            break;
        } else if (c == other) {
            return std::nullopt;
        } else {
            // Anything else is copied as it stands, so that the kind's parser sees it and refuses
            // it instead of reading a cleaned number.
            buffer += c;
        }
    }
    // The last group has no separator after it and is checked here: 1.23 with a point for
    // thousands is refused, not read as 123. Digits without any separator may be of any length.
    if (grouped && group != 3)
        return std::nullopt;
    // The fraction and the exponent: no separator, one decimal mark.
    for (bool first = true; at < value.size(); ++at, first = false) {
        // The decimal mark counts only as the very first character of the rest. When the exponent
        // ended the whole part, no mark may follow, so 1e3,5 is refused.
        const char c = value[at];
        if (first && c == mark)
            buffer += '.';
        else if (c == mark || c == other || SeparatorAt(dialect.Thousands, value, at) != 0)
            return std::nullopt;
        else
            buffer += c;
    }
    return std::string_view(buffer);
}

// Where a date-time's zone begins and its offset from UTC in minutes:
// Z or z, +HH:MM, +HHMM, +HH (or -), or the word UTC or GMT after a blank,
// each after a time's digits.
struct TZone
{
    // The first byte to cut off, blanks before the zone included; npos when the value has no zone.
    std::size_t At = std::string_view::npos;
    // Positive east of UTC, so a local time minus this gives UTC.
    int Minutes = 0;
};

TZone ZoneOf(std::string_view value)
{
    // A zone needs a time before it. Without this, the -05 at the end of 2024-01-05 would be read
    // as an offset of minus five hours.
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos || value.size() < 2)
        return {};
    const std::size_t last = value.size() - 1;
    if ((value[last] == 'Z' || value[last] == 'z') && IsDigit(value[last - 1]))
        return {last, 0};
    for (const std::string_view word : {std::string_view(" UTC"), std::string_view(" GMT")}) {
        if (value.size() > word.size()) {
            bool same = true;
            for (std::size_t i = 0; i < word.size() && same; ++i)
                same = Lower(value[value.size() - word.size() + i]) == Lower(word[i]);
            if (same)
                return {value.size() - word.size(), 0};
        }
    }
    // The last sign must stand after the first colon; an earlier one is a hyphen of the date, as
    // in 2024-01-05 10:30.
    const std::size_t sign = value.find_last_of("+-");
    if (sign == std::string_view::npos || sign < colon)
        return {};
    const std::string_view offset = value.substr(sign + 1);
    int hours = 0, minutes = 0;
    const auto two = [&](std::size_t i) { return (offset[i] - '0') * 10 + (offset[i + 1] - '0'); };
    for (const char c : offset)
        if (!IsDigit(c) && c != ':')
            return {};
    if (offset.size() == 2) {
        hours = two(0);
    } else if (offset.size() == 4 && offset.find(':') == std::string_view::npos) {
        hours = two(0);
        minutes = two(2);
    } else if (offset.size() == 5 && offset[2] == ':' && IsDigit(offset[3])) {
        hours = two(0);
        minutes = two(3);
    } else {
        return {};
    }
    if (hours > 23 || minutes > 59)
        return {};
    const int total = hours * 60 + minutes;
    std::size_t at = sign;
    // A blank between the time and its zone belongs to neither.
    while (at > 0 && value[at - 1] == ' ')
        --at;
    // For 10:30 -05:30 the cut falls on the blank and the offset is -330.
    return {at, value[sign] == '-' ? -total : total};
}

// A date in the dialect's format turned into YYYY-MM-DD; for a date-time
// whose format has no time, the date part in the format, then the time as
// the kinds read it after a blank or T.
bool DialectDate(const TDateFormat& format, TTypeClass type, std::string_view value, std::string& buffer)
{
    // Without a format the text is copied unchanged, so that the caller finds its result in the
    // buffer in either case.
    if (format.Empty()) {
        buffer.assign(value);
        return true;
    }
    if (type == TTypeClass::DateTime && !format.HasTime()) {
        // The format may hold blanks itself: the first gap after a date in the format.
        for (std::size_t gap = value.find_first_of(" T"); gap != std::string_view::npos;
             gap = value.find_first_of(" T", gap + 1)) {
            // With %d %b %Y, "5 Mar 2024 14:30" is tried as "5", "5 Mar" and "5 Mar 2024"; the
            // last one fits and gives "2024-03-05 14:30". A T inside a month such as OCT is just
            // another gap that fails. A date with no time after it is refused here.
            if (format.Canonical(value.substr(0, gap), buffer)) {
                buffer += value.substr(gap);
                return true;
            }
        }
        return false;
    }
    return format.Canonical(value, buffer);
}

// A date-time field, for turning a local time into UTC through its kind.
const TField& DateTimeField()
{
    // Built on the first call and shared from then on; the kind's functions need a field to work
    // with, and none of its data comes from the CSV file.
    static const TField field = [] {
        TField f;
        f.FieldName = QStringLiteral("zone");
        f.DataType = ftDateTime;
        return f;
    }();
    return field;
}

std::optional<std::string_view> DialectDateTime(const TCsvDialect& dialect, TTypeClass type, std::string_view value,
                                                std::string& buffer)
{
    TZone zone;
    // Under Refuse the zone stays in the text, so that it is not dropped in silence.
    if (type == TTypeClass::DateTime && dialect.TimeZone != TTimeZoneRule::Refuse) {
        zone = ZoneOf(value);
        if (zone.At != std::string_view::npos)
            value = value.substr(0, zone.At);
    }
    if (!DialectDate(dialect.DateFormat, type, value, buffer))
        return std::nullopt;
    // A zero offset needs no arithmetic, and under Drop the local time is kept as written; both
    // return the text without the zone.
    if (zone.At != std::string_view::npos && dialect.TimeZone == TTimeZoneRule::ToUtc && zone.Minutes != 0) {
        const TFieldKind& kind = FieldKind(ftDateTime);
        TStored stored;
        if (kind.Parse(DateTimeField(), buffer, stored) != TFit::Fits)
            return std::nullopt;
        // The stored value counts milliseconds. 14:30+02:00 has 120 minutes, so 7,200,000 are
        // taken off and the result is 12:30.
        stored.Int -= TDecimal::Int(zone.Minutes) * 60'000;
        // The shift can leave the range the kind holds even though the local time was in it, as
        // with the first hour of year 1 and an offset of +02:00.
        if (!kind.Fits(DateTimeField(), stored))
            return std::nullopt;
        char text[TFieldKind::MaxText];
        buffer.assign(text, kind.Text(DateTimeField(), stored, text));
    }
    return std::string_view(buffer);
}

} // namespace

// True for spellings such as nan, inf or -infinity. A number too large for a double, like 1e999,
// is not meant: from_chars reports it as an error, and the answer is false.
bool NamesNoFiniteFloat(std::string_view text)
{
    // As the float kind reads it: from_chars, a leading + allowed.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !std::isfinite(value);
}

// Tells whether the dialect can change the text of this class at all. A decimal comma alone does
// not concern whole numbers, so 1,5 reaches their parser as it stands.
bool DialectTurns(const TCsvDialect& dialect, TTypeClass type)
{
    switch (type) {
    case TTypeClass::Int16:
    case TTypeClass::UInt16:
    case TTypeClass::Int32:
        return dialect.Thousands != 0;
    case TTypeClass::Float:
    case TTypeClass::Currency:
    case TTypeClass::Decimal:
        return dialect.DecimalComma || dialect.Thousands != 0;
    case TTypeClass::Date:
        return !dialect.DateFormat.Empty();
    case TTypeClass::DateTime:
        return !dialect.DateFormat.Empty() || dialect.TimeZone != TTimeZoneRule::Refuse;
    case TTypeClass::None:
    case TTypeClass::Text:
    case TTypeClass::Memo:
    case TTypeClass::Time:
        break;
    }
    return false;
}

// nullopt means the value does not follow the dialect. A value returned is not yet known to be
// valid, since range and calendar are the kind's to check.
std::optional<std::string_view> DialectValue(const TCsvDialect& dialect, TTypeClass type, std::string_view value,
                                             std::string& buffer)
{
    if (!DialectTurns(dialect, type))
        return value;
    if (type == TTypeClass::Date || type == TTypeClass::DateTime)
        return DialectDateTime(dialect, type, value, buffer);
    return DialectNumber(dialect, value, buffer);
}

namespace {

QString Places(int scale)
{
    static const std::array<const char*, 10> Words{"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    const QString count = scale < int(Words.size()) ? QLatin1String(Words[std::size_t(scale)]) : QString::number(scale);
    return count + (scale == 1 ? QStringLiteral(" decimal place") : QStringLiteral(" decimal places"));
}

bool AllDigits(std::string_view text)
{
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "YYYY-MM-DD": the form is right, the date is none.
bool IsoDateShape(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// How a whole number of the class should look.
QString WholeNumber(const QString& article, std::string_view value, const QString& range)
{
    // The value is known to be refused, so if it is all digits only its size can be at fault:
    // 70000 for a smallint yields the range -32768 to 32767.
    if (AllDigits(value))
        return article + QStringLiteral(" holds ") + range;
    if (value.find_first_of(".,") != std::string_view::npos)
        return article + QStringLiteral(" is a whole number");
    return article + QStringLiteral(" is written in digits, like -12");
}

template <typename T> QString Range()
{
    return QStringLiteral("%1 to %2").arg(std::numeric_limits<T>::min()).arg(std::numeric_limits<T>::max());
}

} // namespace

namespace {

// A comma that stands where thousands are separated: before a point, or
// more than one of them, each before three digits.
bool GroupingComma(std::string_view value)
{
    const std::size_t comma = value.find(',');
    const std::size_t point = value.find('.');
    if (comma == std::string_view::npos)
        return false;
    // 1,234.5 has its comma before the point and so groups digits; in 1.234,5 the comma comes
    // after it, and a single one does not count.
    if (point != std::string_view::npos && comma < point)
        return true;
    return value.find(',', comma + 1) != std::string_view::npos;
}

// A single comma before exactly three digits at the end (1,500): a
// decimal comma or a thousands separator alike.
bool AmbiguousComma(std::string_view value)
{
    const std::size_t comma = value.find(',');
    // In 1,500 the comma is at 1 and the size is 5, and the difference of 4 leaves exactly three
    // characters after it. 1,50 and 1,5000 do not qualify.
    return comma != std::string_view::npos && comma > 0 && IsDigit(value[comma - 1]) && value.size() - comma == 4 &&
           IsDigit(value[comma + 1]) && IsDigit(value[comma + 2]) && IsDigit(value[comma + 3]);
}

// What the dialect's marks in a number need: a point where decimals are
// written with a comma, digits grouped otherwise than the separator groups
// them, a comma no option reads; empty when the marks are not the trouble.
QString NumberMarks(std::string_view value, const TCsvDialect& dialect)
{
    // The hints name command-line options, so they are added only where the dialect says those may
    // be named.
    const auto option = [&](const char* text) { return dialect.NameOptions ? QLatin1String(text) : QLatin1String(); };
    const bool point = value.find('.') != std::string_view::npos;
    const bool comma = value.find(',') != std::string_view::npos;
    if (dialect.DecimalComma && point && dialect.Thousands != '.')
        return QStringLiteral("a point is no decimal mark where decimals are written with a comma") +
               option(" (give --thousands . when it separates thousands: 1.500 for 1500)");
    if (dialect.Thousands != 0) {
        bool separated = false;
        for (std::size_t at = 0; at < value.size() && !separated; ++at)
            separated = SeparatorAt(dialect.Thousands, value, at) != 0;
        std::string buffer;
        // The conversion is run again to learn whether the grouping is at fault; a separator in a
        // number that converts is no trouble.
        if (separated && !DialectNumber(dialect, value, buffer)) {
            const QString s(QChar(dialect.Thousands));
            return QStringLiteral("digits are grouped by three with '") + s +
                   QStringLiteral("' before the decimal mark, like 1") + s + QStringLiteral("234") + s +
                   QStringLiteral("567");
        }
    }
    if (comma && !dialect.DecimalComma && dialect.Thousands != ',') {
        if (GroupingComma(value))
            return QStringLiteral("numbers are written without digit group separators") + option(" (or give --thousands ,)");
        if (AmbiguousComma(value))
            return QStringLiteral("decimals are written with a point, and numbers without digit group separators") +
                   option(" (or give --decimal-comma, or --thousands , if the comma separates thousands)");
        return QStringLiteral("decimals are written with a point") + option(" (or give --decimal-comma)");
    }
    return {};
}

} // namespace

// Meant for a value already refused: it does not check that, and would word an expectation for a
// good value too. The tests go from the dialect's marks to the form and last to the range, so each
// message can assume the earlier ones do not apply. Text and memo fields give an empty string.
QString ExpectedForm(const TField& field, std::string_view value, const TCsvDialect& dialect)
{
    const bool options = dialect.NameOptions;
    std::string buffer;
    // Empty when the dialect itself could not read the value; otherwise the kind must have refused
    // the turned text. It may point into `buffer`, which therefore lives as long.
    const std::optional<std::string_view> turned = DialectValue(dialect, field.Class(), value, buffer);
    const QString dateForm = dialect.DateFormat.Empty()
                                 ? QStringLiteral("YYYY-MM-DD")
                                 : QString::fromStdString(dialect.DateFormat.Text());
    const QString dateHint =
        QStringLiteral("dates are written %1").arg(dateForm) +
        (options ? (dialect.DateFormat.Empty() ? QStringLiteral(" (or give --date-format)") : QStringLiteral(" (--date-format)"))
                 : QString());
    const auto whole = [&](const QString& article, const QString& range) {
        // A comma alone is no decimal comma in a whole number: only grouping counts.
        const QString marks = NumberMarks(value, dialect);
        // Under plain settings 12,5 is told that it should be a whole number, not that decimals
        // take a point. 1,500 may be meant as grouped and gets the advice about marks.
        return !marks.isEmpty() && (dialect.DecimalComma || dialect.Thousands || GroupingComma(value) || AmbiguousComma(value))
                   ? marks
                   : WholeNumber(article, value, range);
    };
    switch (field.Class()) {
    case TTypeClass::Int16:
        return whole(QStringLiteral("a smallint"), Range<std::int16_t>());
    case TTypeClass::UInt16:
        return whole(QStringLiteral("a word"), Range<std::uint16_t>());
    case TTypeClass::Int32:
        return whole(QStringLiteral("an integer"), Range<std::int32_t>());
    case TTypeClass::Float: {
        // Tested on the raw value, because the hint for --null has to repeat it as it stands in
        // the file.
        if (NamesNoFiniteFloat(value))
            return QStringLiteral("a float holds finite numbers only, no NaN or infinity") +
                   (options ? QStringLiteral(" (--null %1 reads it as null)").arg(QString::fromUtf8(value.data(), qsizetype(value.size())))
                            : QString());
        const QString marks = NumberMarks(value, dialect);
        return !marks.isEmpty() ? marks : QStringLiteral("floats are written like -12.5 or 1.5e-3");
    }
    case TTypeClass::Currency:
    case TTypeClass::Decimal: {
        const QString marks = NumberMarks(value, dialect);
        if (!marks.isEmpty())
            return marks;
        const std::optional<TDecimal> number = turned ? TDecimal::FromString(*turned) : std::nullopt;
        if (!number)
            return QStringLiteral("decimals are written like -12.50");
        // 12.345 in a field of scale 2 stops here; once the scale fits, only the size of the
        // number is left to explain.
        if (number->Scale() > field.Scale())
            return QStringLiteral("scale %1 allows %2").arg(field.Scale()).arg(Places(field.Scale()));
        if (field.Class() == TTypeClass::Currency)
            return QStringLiteral("a currency holds -922337203685477.5808 to 922337203685477.5807");
        return QStringLiteral("a %1 of scale %2 holds at most %3 digits before the point")
            .arg(FieldKind(field.DataType).Name())
            .arg(field.Scale())
            .arg(std::max(0, field.Precision - field.Scale()));
    }
    case TTypeClass::Date:
        // With a format given, a turned value already had the right form, so the calendar is what
        // refused it: 31.02.2024. Without one the text comes through unchecked, and its shape has
        // to be tested first.
        return turned && (!dialect.DateFormat.Empty() || IsoDateShape(*turned)) ? QStringLiteral("there is no such date")
                                                                                 : dateHint;
    case TTypeClass::Time:
        return QStringLiteral("times are written HH:MM, HH:MM:SS or HH:MM:SS.zzz, up to 23:59:59.999");
    case TTypeClass::DateTime: {
        const TZone zone = ZoneOf(value);
        if (zone.At != std::string_view::npos && dialect.TimeZone == TTimeZoneRule::Refuse) {
            std::string_view name = value.substr(zone.At);
            // The zone's position includes the blanks before it, which do not belong in the
            // message.
            while (name.starts_with(' '))
                name.remove_prefix(1);
            return QStringLiteral("it ends in the time zone %1, which a date-time does not hold")
                       .arg(QString::fromLatin1(name.data(), qsizetype(name.size()))) +
                   (options ? QStringLiteral(" (give --time-zone utc to convert it to UTC, or --time-zone drop to "
                                             "keep the local time)")
                            : QString());
        }
        if (zone.At != std::string_view::npos && dialect.TimeZone == TTimeZoneRule::ToUtc && !turned) {
            // Reads the value once more with the zone merely dropped. If the local time parses,
            // the format was fine and the shift to UTC is what took it out of range.
            TCsvDialect local = dialect;
            local.TimeZone = TTimeZoneRule::Drop;
            std::string kept;
            const std::optional<std::string_view> read = DialectValue(local, TTypeClass::DateTime, value, kept);
            TStored stored;
            if (read && FieldKind(ftDateTime).Parse(DateTimeField(), *read, stored) == TFit::Fits)
                return QStringLiteral("in UTC it is no date-time of the years 1 to 9999");
        }
        if (!turned)
            return dateHint + QStringLiteral(", then a blank or T and the time");
        return QStringLiteral("date-times are written %1THH:MM:SS (or a blank for the T; seconds optional)")
            .arg(dialect.DateFormat.Empty() || dialect.DateFormat.HasTime() ? QStringLiteral("YYYY-MM-DD") : dateForm);
    }
    case TTypeClass::None:
    case TTypeClass::Text:
    case TTypeClass::Memo:
        break;
    }
    return {};
}

// Makes one name for each column, in order, unique by FieldNameKey and at most 31 characters long.
// A column left without a name is called by its position, counted from 1.
std::vector<QString> DraftFieldNames(const std::vector<QString>& columns)
{
    constexpr qsizetype Longest = 31;
    std::vector<QString> names;
    QSet<QString> taken;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        QString name;
        // A byte order mark is left out, while blanks, commas and control characters turn into
        // underscores: "Unit price" becomes Unit_price.
        for (const QChar ch : columns[c].trimmed()) {
            if (ch == u'\uFEFF')
                continue;
            name += ch.isSpace() || ch == u',' || ch.category() == QChar::Other_Control ? u'_' : ch;
        }
        // A line that begins with // is a comment.
        while (name.startsWith(u'/'))
            name[0] = u'_';
        if (name.isEmpty())
            name = QStringLiteral("Column%1").arg(c + 1);
        // Surrogate pairs count once: cut by characters.
        const auto cut = [](QString text, qsizetype chars) {
            while (CharCount(text) > chars)
                text.chop(text.back().isLowSurrogate() ? 2 : 1);
            return text;
        };
        name = cut(name, Longest);
        QString unique = name;
        // Numbering starts at 2, so three columns called Name become Name, Name_2 and Name_3.
        // Names the file already used are skipped as well, as the set holds every name given so
        // far.
        for (int n = 2; taken.contains(FieldNameKey(unique)); ++n) {
            const QString suffix = QStringLiteral("_%1").arg(n);
            // Cuts the base name, not the last attempt, so suffixes do not pile up. With _2 the
            // base keeps at most 29 characters and the whole stays within 31.
            unique = cut(name, Longest - suffix.size()) + suffix;
        }
        taken.insert(FieldNameKey(unique));
        names.push_back(unique);
    }
    return names;
}
