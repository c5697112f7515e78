#include "formats/CsvDialect.h"

#include "store/Field.h"
#include "store/FieldDefs.h"
#include "store/FieldKind.h"
#include "store/Value.h"

#include <QIODevice>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <limits>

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
        if (i + 1 == format.size())
            return refuse(QStringLiteral("a % at the end names no directive"));
        const char d = char(format[++i].unicode());
        switch (d) {
        case 'Y': year = true; break;
        case 'm': month = true; break;
        case 'd': day = true; break;
        case 'H':
        case 'M':
        case 'S': made.FHasTime = true; break;
        case '%': break;
        default:
            return refuse(u'%' + format[i] + QStringLiteral(" is not supported (only %Y %m %d %H %M %S %%)"));
        }
    }
    if (!year || !month || !day)
        return refuse(QStringLiteral("it needs %Y, %m and %d"));
    made.FFormat = format.toStdString();
    return made;
}

bool TDateFormat::Canonical(std::string_view value, std::string& out) const
{
    int parts[6] = {0, 0, 0, 0, 0, 0}; // Y m d H M S
    std::size_t at = 0;
    for (std::size_t i = 0; i < FFormat.size(); ++i) {
        char c = FFormat[i];
        if (c == '%') {
            c = FFormat[++i];
            if (c != '%') {
                static constexpr std::string_view Letters = "YmdHMS";
                const std::size_t part = Letters.find(c);
                // At most the directive's width, at least one digit.
                const std::size_t width = c == 'Y' ? 4 : 2;
                std::size_t digits = 0;
                int n = 0;
                while (digits < width && at < value.size() && value[at] >= '0' && value[at] <= '9') {
                    n = n * 10 + (value[at++] - '0');
                    ++digits;
                }
                if (digits == 0 || (c == 'Y' && digits != 4))
                    return false;
                parts[part] = n;
                continue;
            }
        }
        if (at == value.size() || value[at] != c)
            return false;
        ++at;
    }
    if (at != value.size())
        return false;
    char text[32];
    const int size = FHasTime ? std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts[0], parts[1],
                                              parts[2], parts[3], parts[4], parts[5])
                              : std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts[0], parts[1], parts[2]);
    out.assign(text, std::size_t(size));
    return true;
}

char DelimiterNamed(const QString& name)
{
    if (name == QLatin1String(",") || name == QLatin1String(";") || name == QLatin1String("|"))
        return char(name[0].unicode());
    if (name == QLatin1String("\t") || name == QLatin1String("\\t") || name.compare(QLatin1String("tab"), Qt::CaseInsensitive) == 0)
        return '\t';
    return 0;
}

char DetectDelimiter(std::string_view head)
{
    std::size_t commas = 0, tabs = 0, semicolons = 0;
    bool quoted = false;
    for (const char c : head) {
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
    if (tabs > commas && tabs >= semicolons)
        return '\t';
    if (semicolons > commas && semicolons > tabs)
        return ';';
    return ',';
}

char DetectDelimiter(QIODevice& device)
{
    const QByteArray head = device.peek(64 * 1024);
    return DetectDelimiter(std::string_view(head.constData(), std::size_t(head.size())));
}

bool DialectTurns(const TCsvDialect& dialect, TTypeClass type)
{
    switch (type) {
    case TTypeClass::Float:
    case TTypeClass::Currency:
    case TTypeClass::Decimal:
        return dialect.DecimalComma;
    case TTypeClass::Date:
    case TTypeClass::DateTime:
        return !dialect.DateFormat.Empty();
    case TTypeClass::None:
    case TTypeClass::Text:
    case TTypeClass::Memo:
    case TTypeClass::Int16:
    case TTypeClass::UInt16:
    case TTypeClass::Int32:
    case TTypeClass::Time:
        break;
    }
    return false;
}

std::optional<std::string_view> DialectValue(const TCsvDialect& dialect, TTypeClass type, std::string_view value,
                                             std::string& buffer)
{
    if (!DialectTurns(dialect, type))
        return value;
    if (type == TTypeClass::Date || type == TTypeClass::DateTime) {
        const TDateFormat& format = dialect.DateFormat;
        if (type == TTypeClass::DateTime && !format.HasTime()) {
            // The date in the format, then the time as the kinds read it.
            const std::size_t gap = value.find_first_of(" T");
            if (gap == std::string_view::npos || !format.Canonical(value.substr(0, gap), buffer))
                return std::nullopt;
            buffer += value.substr(gap);
            return std::string_view(buffer);
        }
        if (!format.Canonical(value, buffer))
            return std::nullopt;
        return std::string_view(buffer);
    }
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos)
        return value;
    buffer.assign(value);
    buffer[comma] = '.';
    return std::string_view(buffer);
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

QString ExpectedForm(const TField& field, std::string_view value, const TCsvDialect& dialect)
{
    const bool options = dialect.NameOptions;
    const bool comma = value.find(',') != std::string_view::npos;
    const QString commaHint =
        comma && !dialect.DecimalComma
            ? QStringLiteral("decimals are written with a point") + (options ? QStringLiteral(" (or give --decimal-comma)") : QString())
            : QString();
    std::string buffer;
    const std::optional<std::string_view> turned = DialectValue(dialect, field.Class(), value, buffer);
    const QString dateForm = dialect.DateFormat.Empty()
                                 ? QStringLiteral("YYYY-MM-DD")
                                 : QString::fromStdString(dialect.DateFormat.Text());
    const QString dateHint =
        QStringLiteral("dates are written %1").arg(dateForm) +
        (options ? (dialect.DateFormat.Empty() ? QStringLiteral(" (or give --date-format)") : QStringLiteral(" (--date-format)"))
                 : QString());
    switch (field.Class()) {
    case TTypeClass::Int16:
        return WholeNumber(QStringLiteral("a smallint"), value, Range<std::int16_t>());
    case TTypeClass::UInt16:
        return WholeNumber(QStringLiteral("a word"), value, Range<std::uint16_t>());
    case TTypeClass::Int32:
        return WholeNumber(QStringLiteral("an integer"), value, Range<std::int32_t>());
    case TTypeClass::Float:
        return !commaHint.isEmpty() ? commaHint : QStringLiteral("floats are written like -12.5 or 1.5e-3");
    case TTypeClass::Currency:
    case TTypeClass::Decimal: {
        if (!commaHint.isEmpty())
            return commaHint;
        const std::optional<TDecimal> number = turned ? TDecimal::FromString(*turned) : std::nullopt;
        if (!number)
            return QStringLiteral("decimals are written like -12.50");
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
        return turned && (!dialect.DateFormat.Empty() || IsoDateShape(*turned)) ? QStringLiteral("there is no such date")
                                                                                 : dateHint;
    case TTypeClass::Time:
        return QStringLiteral("times are written HH:MM, HH:MM:SS or HH:MM:SS.zzz, up to 23:59:59.999");
    case TTypeClass::DateTime:
        if (!turned)
            return dateHint + QStringLiteral(", then a blank or T and the time");
        return QStringLiteral("date-times are written %1THH:MM:SS (or a blank for the T; seconds optional)")
            .arg(dialect.DateFormat.Empty() || dialect.DateFormat.HasTime() ? QStringLiteral("YYYY-MM-DD") : dateForm);
    case TTypeClass::None:
    case TTypeClass::Text:
    case TTypeClass::Memo:
        break;
    }
    return {};
}

std::vector<QString> DraftFieldNames(const std::vector<QString>& columns)
{
    constexpr qsizetype Longest = 31;
    std::vector<QString> names;
    QSet<QString> taken;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        QString name;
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
        for (int n = 2; taken.contains(FieldNameKey(unique)); ++n) {
            const QString suffix = QStringLiteral("_%1").arg(n);
            unique = cut(name, Longest - suffix.size()) + suffix;
        }
        taken.insert(FieldNameKey(unique));
        names.push_back(unique);
    }
    return names;
}
