#include "store/Field.h"

#include "core/Errors.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

QString KindName(TFieldType type)
{
    switch (type) {
    case ftSmallint:
        return QStringLiteral("smallint");
    case ftInteger:
        return QStringLiteral("integer");
    case ftWord:
        return QStringLiteral("word");
    case ftFloat:
        return QStringLiteral("float");
    case ftCurrency:
        return QStringLiteral("currency");
    case ftBCD:
        return QStringLiteral("BCD");
    case ftFMTBcd:
        return QStringLiteral("FMTBCD");
    case ftDate:
        return QStringLiteral("date");
    case ftTime:
        return QStringLiteral("time");
    case ftDateTime:
        return QStringLiteral("date-time");
    default:
        return QStringLiteral("text");
    }
}

QString NotValid(const QString& text, const TField& field)
{
    return QStringLiteral("'%1' is not a valid %2 value for field '%3'")
        .arg(text, KindName(field.DataType), field.FieldName);
}

QString FormatDouble(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString FormatDate(const QDate& d)
{
    return QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day());
}

QString FormatTime(const QTime& t)
{
    if (t.msec() != 0)
        return QString::asprintf("%02d:%02d:%02d.%03d", t.hour(), t.minute(), t.second(), t.msec());
    return QString::asprintf("%02d:%02d:%02d", t.hour(), t.minute(), t.second());
}

// The text of any value, whatever field it is meant for.
QString RawText(const TValue& value)
{
    struct Visitor
    {
        QString operator()(std::monostate) const { return {}; }
        QString operator()(std::int32_t v) const { return QString::number(v); }
        QString operator()(double v) const { return FormatDouble(v); }
        QString operator()(const TDecimal& v) const { return v.ToString(); }
        QString operator()(const QDate& v) const { return v.isValid() ? FormatDate(v) : QString(); }
        QString operator()(const QTime& v) const { return v.isValid() ? FormatTime(v) : QString(); }
        QString operator()(const QDateTime& v) const
        {
            return v.isValid() ? FormatDate(v.date()) + u'T' + FormatTime(v.time()) : QString();
        }
        QString operator()(const QString& v) const { return v; }
    };
    return std::visit(Visitor{}, value);
}

bool HasUnpairedSurrogate(const QString& s)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !s[i + 1].isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

bool InDateRange(const QDate& d)
{
    return d.isValid() && d.year() >= 1 && d.year() <= 9999;
}

// A value made to fit the field, or the reason it does not.
struct TFitted
{
    TValue Value;
    QString Error;
};

// `shown` is the text the value came from, for messages; when empty the
// value's own text is used.
TFitted Fit(const TField& field, const TValue& value, const QString& shown = {})
{
    if (IsNull(value))
        return {value, {}};
    const auto notValid = [&] {
        return TFitted{{}, NotValid(shown.isEmpty() ? RawText(value) : shown, field)};
    };
    const auto wrongKind = [&] {
        return TFitted{{},
                       QStringLiteral("Field '%1' cannot hold this kind of value (%2 expected)")
                           .arg(field.FieldName, KindName(field.DataType))};
    };
    switch (field.DataType) {
    case ftSmallint:
    case ftInteger:
    case ftWord: {
        const auto* v = std::get_if<std::int32_t>(&value);
        if (!v)
            return wrongKind();
        if (field.DataType == ftSmallint && (*v < -32768 || *v > 32767))
            return notValid();
        if (field.DataType == ftWord && (*v < 0 || *v > 65535))
            return notValid();
        return {value, {}};
    }
    case ftFloat: {
        const auto* v = std::get_if<double>(&value);
        if (!v)
            return wrongKind();
        if (!std::isfinite(*v))
            return notValid();
        return {value, {}};
    }
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: {
        const auto* v = std::get_if<TDecimal>(&value);
        if (!v)
            return wrongKind();
        const std::optional<TDecimal> r = v->Rescaled(field.Scale());
        if (!r)
            return notValid();
        if (field.DataType == ftCurrency) {
            // Stored as a 64-bit count of ten-thousandths.
            if (r->Unscaled() < std::numeric_limits<std::int64_t>::min() ||
                r->Unscaled() > std::numeric_limits<std::int64_t>::max())
                return notValid();
        } else if (r->Digits() > 32) {
            return notValid();
        }
        return {*r, {}};
    }
    case ftDate: {
        const auto* v = std::get_if<QDate>(&value);
        if (!v)
            return wrongKind();
        if (!InDateRange(*v))
            return notValid();
        return {value, {}};
    }
    case ftTime: {
        const auto* v = std::get_if<QTime>(&value);
        if (!v)
            return wrongKind();
        if (!v->isValid())
            return notValid();
        return {value, {}};
    }
    case ftDateTime: {
        const auto* v = std::get_if<QDateTime>(&value);
        if (!v)
            return wrongKind();
        if (!v->isValid() || !InDateRange(v->date()))
            return notValid();
        // The wall-clock reading is the value; the zone is not kept.
        return {QDateTime(v->date(), v->time(), Qt::UTC), {}};
    }
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo: {
        const auto* v = std::get_if<QString>(&value);
        if (!v)
            return wrongKind();
        // Stored as UTF-8: a lone surrogate would not survive.
        if (HasUnpairedSurrogate(*v))
            return {{},
                    QStringLiteral("Field '%1' cannot hold text with an unpaired surrogate")
                        .arg(field.FieldName)};
        if (!field.IsMemo() && CharCount(*v) > field.Size)
            return {{},
                    QStringLiteral("'%1' is too long for field '%2' (at most %3 characters)")
                        .arg(*v, field.FieldName, QString::number(field.Size))};
        return {value, {}};
    }
    case ftUnknown:
        break;
    }
    return {{}, QStringLiteral("Field '%1' has an unknown data type").arg(field.FieldName)};
}

// ASCII digits only, at least `min` and at most `max` of them, from `pos`.
bool ReadDigits(QStringView s, qsizetype& pos, int min, int max, int& out)
{
    int value = 0;
    int count = 0;
    while (pos < s.size() && count < max && s[pos] >= u'0' && s[pos] <= u'9') {
        value = value * 10 + (s[pos].unicode() - u'0');
        ++pos;
        ++count;
    }
    out = value;
    return count >= min;
}

bool Expect(QStringView s, qsizetype& pos, char16_t c)
{
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

std::optional<QDate> ReadDate(QStringView s, qsizetype& pos)
{
    int y = 0, m = 0, d = 0;
    if (!ReadDigits(s, pos, 4, 4, y) || !Expect(s, pos, u'-') || !ReadDigits(s, pos, 2, 2, m) ||
        !Expect(s, pos, u'-') || !ReadDigits(s, pos, 2, 2, d))
        return std::nullopt;
    const QDate date(y, m, d);
    if (!InDateRange(date))
        return std::nullopt;
    return date;
}

std::optional<QTime> ReadTime(QStringView s, qsizetype& pos)
{
    int h = 0, m = 0, sec = 0, ms = 0;
    if (!ReadDigits(s, pos, 2, 2, h) || !Expect(s, pos, u':') || !ReadDigits(s, pos, 2, 2, m))
        return std::nullopt;
    if (Expect(s, pos, u':')) {
        if (!ReadDigits(s, pos, 2, 2, sec))
            return std::nullopt;
        if (Expect(s, pos, u'.')) {
            const qsizetype start = pos;
            if (!ReadDigits(s, pos, 1, 3, ms))
                return std::nullopt;
            for (qsizetype k = pos - start; k < 3; ++k)
                ms *= 10;
        }
    }
    if (h > 23 || m > 59 || sec > 59)
        return std::nullopt;
    return QTime(h, m, sec, ms);
}

std::optional<std::int32_t> ParseInteger(QStringView s)
{
    qsizetype pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) {
        negative = s[pos] == u'-';
        ++pos;
    }
    if (pos == s.size())
        return std::nullopt;
    std::int64_t v = 0;
    for (; pos < s.size(); ++pos) {
        if (s[pos] < u'0' || s[pos] > u'9')
            return std::nullopt;
        v = v * 10 + (s[pos].unicode() - u'0');
        if (v > std::int64_t(1) << 32)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::optional<double> ParseDouble(QStringView s)
{
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(s.size()));
    for (const QChar c : s) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    const char* first = ascii.data();
    const char* last = first + ascii.size();
    // A leading '+' is fine for people but not for from_chars.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    double v = 0;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v))
        return std::nullopt;
    return v;
}

TValue ParseOrThrow(const TField& field, const QString& text)
{
    const auto refuse = [&]() -> TValue { throw EConvertError(NotValid(text, field)); };
    switch (field.DataType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
        if (const auto v = ParseInteger(text))
            return *v;
        return refuse();
    case ftFloat:
        if (const auto v = ParseDouble(text))
            return *v;
        return refuse();
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
        if (const auto v = TDecimal::FromString(text))
            return *v;
        return refuse();
    case ftDate: {
        qsizetype pos = 0;
        const auto d = ReadDate(text, pos);
        if (d && pos == text.size())
            return *d;
        return refuse();
    }
    case ftTime: {
        qsizetype pos = 0;
        const auto t = ReadTime(text, pos);
        if (t && pos == text.size())
            return *t;
        return refuse();
    }
    case ftDateTime: {
        qsizetype pos = 0;
        const auto d = ReadDate(text, pos);
        if (!d || !(Expect(text, pos, u'T') || Expect(text, pos, u' ')))
            return refuse();
        const auto t = ReadTime(text, pos);
        if (t && pos == text.size())
            return QDateTime(*d, *t, Qt::UTC);
        return refuse();
    }
    default:
        return text;
    }
}

} // namespace

TValue ParseFieldText(const TField& field, const QString& text)
{
    if (text.isEmpty())
        return std::monostate{};
    TFitted fitted = Fit(field, ParseOrThrow(field, text), text);
    if (!fitted.Error.isEmpty())
        throw EConvertError(fitted.Error);
    return std::move(fitted.Value);
}

QString FormatFieldValue(const TField& field, const TValue& value)
{
    if (field.IsDecimal()) {
        if (const auto* v = std::get_if<TDecimal>(&value)) {
            if (const auto r = v->Rescaled(field.Scale()))
                return r->ToString();
        }
    }
    return RawText(value);
}

TValue CheckFieldValue(const TField& field, const TValue& value)
{
    TFitted fitted = Fit(field, value);
    if (!fitted.Error.isEmpty())
        throw EDatabaseError(fitted.Error);
    return std::move(fitted.Value);
}
