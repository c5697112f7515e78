#include "store/FieldKind.h"

#include "core/Errors.h"
#include "core/SysUtils.h"
#include "store/Utf8.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

namespace {

using BinaryValue::FirstJulianDay;
using BinaryValue::LastDayNumber;
using BinaryValue::MSecsPerDay;
// The julian day of 1970-01-01, where std::chrono's days count from.
constexpr std::int64_t UnixJulianDay = 2'440'588;

std::chrono::year_month_day CalendarDate(std::int64_t julianDay)
{
    return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{julianDay - UnixJulianDay}}};
}

// The julian day of a date of years 1 to 9999; nothing for other dates.
std::optional<std::int64_t> JulianDay(int year, int month, int day)
{
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                          std::chrono::day{unsigned(day)}};
    if (year < 1 || year > 9999 || !ymd.ok())
        return std::nullopt;
    return std::chrono::sys_days{ymd}.time_since_epoch().count() + UnixJulianDay;
}

char* TwoDigits(char* out, int v)
{
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
    return out + 2;
}

using TText = std::string_view;
using TPos = std::size_t;

// ASCII digits only, at least `min` and at most `max` of them, from `pos`.
bool ReadDigits(TText s, TPos& pos, int min, int max, int& out)
{
    int value = 0;
    int count = 0;
    while (pos < s.size() && count < max && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++count;
    }
    out = value;
    return count >= min;
}

bool Expect(TText s, TPos& pos, char c)
{
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// "YYYY-MM-DD" of years 1 to 9999, as a julian day.
std::optional<std::int64_t> ReadDate(TText s, TPos& pos)
{
    int y = 0, m = 0, d = 0;
    if (!ReadDigits(s, pos, 4, 4, y) || !Expect(s, pos, '-') || !ReadDigits(s, pos, 2, 2, m) ||
        !Expect(s, pos, '-') || !ReadDigits(s, pos, 2, 2, d))
        return std::nullopt;
    return JulianDay(y, m, d);
}

// "HH:MM[:SS[.z to .zzz]]", as milliseconds since midnight.
std::optional<std::int64_t> ReadTime(TText s, TPos& pos)
{
    int h = 0, m = 0, sec = 0, ms = 0;
    if (!ReadDigits(s, pos, 2, 2, h) || !Expect(s, pos, ':') || !ReadDigits(s, pos, 2, 2, m))
        return std::nullopt;
    if (Expect(s, pos, ':')) {
        if (!ReadDigits(s, pos, 2, 2, sec))
            return std::nullopt;
        if (Expect(s, pos, '.')) {
            const TPos start = pos;
            if (!ReadDigits(s, pos, 1, 3, ms))
                return std::nullopt;
            for (TPos k = pos - start; k < 3; ++k)
                ms *= 10;
        }
    }
    if (h > 23 || m > 59 || sec > 59)
        return std::nullopt;
    return ((h * 60 + m) * 60 + sec) * 1000 + ms;
}

// A number of ASCII text in from_chars' form, a leading '+' allowed (fine for
// people, not for from_chars) when no sign follows it; nothing may follow.
template <typename T> bool FromChars(std::string_view text, T& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (last - first > 1 && *first == '+' && first[1] != '-' && first[1] != '+')
        ++first;
    if (first == last)
        return false;
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(first, last, value, std::chars_format::general);
    else
        r = std::from_chars(first, last, value);
    return r.ec == std::errc() && r.ptr == last;
}

template <typename T> void PutLE(char*& out, T value)
{
    qToLittleEndian(value, out);
    out += sizeof(T);
}

[[noreturn]] void InvalidSize()
{
    throw EDatabaseError(QStringLiteral("Invalid field size"));
}

class TIntegerKind final : public TFieldKind
{
public:
    TIntegerKind(TFieldType type, QString name, std::int32_t min, std::int32_t max, int chars, int bytes)
        : TFieldKind(type, std::move(name), TStoredForm::Int32, true, 0), FMin(min), FMax(max), FChars(chars),
          FBytes(bytes)
    {
    }
    bool SizeAccepted(int) const override { return false; }
    void Make(TField& field, int) const override { field.Size = 0; }
    int DisplayChars(const TField&) const override { return FChars; }

    TFit Parse(const TField&, std::string_view text, TStored& out) const override
    {
        std::int32_t v = 0;
        if (!FromChars(text, v) || v < FMin || v > FMax)
            return TFit::NotValid;
        out.Int = v;
        return TFit::Fits;
    }
    TFit Store(const TField&, const TValue& value, TStored& out) const override
    {
        const auto* v = std::get_if<std::int32_t>(&value);
        if (!v)
            return TFit::WrongKind;
        if (*v < FMin || *v > FMax)
            return TFit::NotValid;
        out.Int = *v;
        return TFit::Fits;
    }
    TValue Value(const TField&, const TStored& s) const override { return static_cast<std::int32_t>(s.Int); }
    bool Fits(const TField&, const TStored& s) const override { return s.Int >= FMin && s.Int <= FMax; }
    char* Text(const TField&, const TStored& s, char* out) const override
    {
        return std::to_chars(out, out + MaxText, static_cast<std::int32_t>(s.Int)).ptr;
    }
    char* PutBinary(const TStored& s, char* out) const override
    {
        if (FBytes == 4)
            PutLE(out, static_cast<qint32>(s.Int));
        else if (FMin < 0)
            PutLE(out, static_cast<qint16>(s.Int));
        else
            PutLE(out, static_cast<quint16>(s.Int));
        return out;
    }
    int BinarySize() const override { return FBytes; }
    TBinaryCode BinaryCode() const override
    {
        return FBytes == 4 ? TBinaryCode::Int32 : FMin < 0 ? TBinaryCode::Int16 : TBinaryCode::UInt16;
    }
    const char* GetBinary(const char* bytes, int, TStored& out) const override
    {
        if (FBytes == 4)
            out.Int = BinaryValue::Int32(bytes);
        else if (FMin < 0)
            out.Int = BinaryValue::Int16(bytes);
        else
            out.Int = BinaryValue::UInt16(bytes);
        return nullptr;
    }

private:
    std::int32_t FMin;
    std::int32_t FMax;
    int FChars;
    int FBytes;
};

class TFloatKind final : public TFieldKind
{
public:
    TFloatKind() : TFieldKind(ftFloat, QStringLiteral("float"), TStoredForm::Double, true, 0) {}
    bool SizeAccepted(int) const override { return false; }
    void Make(TField& field, int) const override { field.Size = 0; }
    int DisplayChars(const TField&) const override { return 16; }

    TFit Parse(const TField&, std::string_view text, TStored& out) const override
    {
        double v = 0;
        if (!FromChars(text, v) || !std::isfinite(v))
            return TFit::NotValid;
        out.Float = v;
        return TFit::Fits;
    }
    TFit Store(const TField&, const TValue& value, TStored& out) const override
    {
        const auto* v = std::get_if<double>(&value);
        if (!v)
            return TFit::WrongKind;
        if (!std::isfinite(*v))
            return TFit::NotValid;
        out.Float = *v;
        return TFit::Fits;
    }
    TValue Value(const TField&, const TStored& s) const override { return s.Float; }
    bool Fits(const TField&, const TStored& s) const override { return std::isfinite(s.Float); }
    char* Text(const TField&, const TStored& s, char* out) const override
    {
        return std::to_chars(out, out + MaxText, s.Float).ptr;
    }
    char* PutBinary(const TStored& s, char* out) const override
    {
        PutLE(out, std::bit_cast<quint64>(s.Float));
        return out;
    }
    int BinarySize() const override { return 8; }
    TBinaryCode BinaryCode() const override { return TBinaryCode::Float; }
    const char* GetBinary(const char* bytes, int, TStored& out) const override
    {
        return BinaryValue::Float(bytes, out.Float) ? nullptr : BinaryValue::Refusal(TBinaryCode::Float);
    }
};

// Currency: 64 bits of ten-thousandths. BCD and FMTBCD: up to 32 digits at
// the field's scale.
class TDecimalKind final : public TFieldKind
{
public:
    TDecimalKind(TFieldType type, QString name, int maxSize, int defaultSize)
        : TFieldKind(type, std::move(name), type == ftCurrency ? TStoredForm::Int64 : TStoredForm::Int128, true,
                     defaultSize),
          FMaxSize(maxSize)
    {
    }
    // Negative scales pass here and are refused when the field is made.
    bool SizeAccepted(int size) const override { return Type() != ftCurrency && size <= FMaxSize; }
    void Make(TField& field, int size) const override
    {
        if (Type() == ftCurrency) {
            field.Size = 0;
            return;
        }
        if (!SizeAccepted(size))
            InvalidSize();
        if (size < 0 || size > Precision)
            throw EDBClient(QStringLiteral("Field '%1' has an invalid scale %2")
                                .arg(field.FieldName, QString::number(size)));
        field.Size = size;
        field.Precision = Precision;
    }
    int DisplayChars(const TField&) const override { return Type() == ftCurrency ? 16 : 20; }

    TFit Parse(const TField& field, std::string_view text, TStored& out) const override
    {
        const std::optional<TDecimal> v = TDecimal::FromString(text);
        return v ? Store(field, *v, out) : TFit::NotValid;
    }
    TFit Store(const TField& field, const TValue& value, TStored& out) const override
    {
        const auto* v = std::get_if<TDecimal>(&value);
        return v ? Store(field, *v, out) : TFit::WrongKind;
    }
    TValue Value(const TField& field, const TStored& s) const override { return TDecimal(s.Int, field.Scale()); }
    bool Fits(const TField&, const TStored& s) const override
    {
        if (Type() == ftCurrency)
            return s.Int >= std::numeric_limits<std::int64_t>::min() &&
                   s.Int <= std::numeric_limits<std::int64_t>::max();
        return s.Int > -BcdLimit && s.Int < BcdLimit;
    }
    char* Text(const TField& field, const TStored& s, char* out) const override
    {
        return TDecimal::Write(out, s.Int, field.Scale());
    }
    char* PutBinary(const TStored& s, char* out) const override
    {
        // Shortest two's complement form that sign-extends back to the value:
        // the significant bits, and one more for the sign.
        const TDecimal::Int v = s.Int;
        const auto magnitude = static_cast<unsigned __int128>(v ^ (v >> 127));
        const auto high = static_cast<std::uint64_t>(magnitude >> 64);
        const int bits = high ? 128 - std::countl_zero(high)
                              : 64 - std::countl_zero(static_cast<std::uint64_t>(magnitude));
        const int length = bits / 8 + 1;
        out[0] = static_cast<char>(length);
        qToLittleEndian(static_cast<quint64>(static_cast<unsigned __int128>(v)), out + 1);
        qToLittleEndian(static_cast<quint64>(static_cast<unsigned __int128>(v) >> 64), out + 9);
        return out + 1 + length;
    }
    int BinarySize() const override { return 0; }
    TBinaryCode BinaryCode() const override { return TBinaryCode::Decimal; }
    const char* GetBinary(const char* bytes, int size, TStored& out) const override
    {
        out.Int = BinaryValue::Decimal(bytes, size);
        return nullptr;
    }

    static constexpr int Precision = 32;

private:
    TFit Store(const TField& field, const TDecimal& value, TStored& out) const
    {
        const std::optional<TDecimal> r = value.Rescaled(field.Scale());
        if (!r)
            return TFit::NotValid;
        out.Int = r->Unscaled();
        return Fits(field, out) ? TFit::Fits : TFit::NotValid;
    }

    static constexpr TDecimal::Int BcdLimit = [] {
        TDecimal::Int r = 1;
        for (int i = 0; i < Precision; ++i)
            r *= 10;
        return r;
    }();
    int FMaxSize;
};

// Dates as julian days, times as milliseconds since midnight, date-times as
// milliseconds since julian day 0 began: wall-clock readings, no zone.
class TCalendarKind final : public TFieldKind
{
public:
    TCalendarKind(TFieldType type, QString name, int chars)
        : TFieldKind(type, std::move(name), type == ftDateTime ? TStoredForm::Int64 : TStoredForm::Int32, false,
                     0),
          FChars(chars)
    {
    }
    bool SizeAccepted(int) const override { return false; }
    void Make(TField& field, int) const override { field.Size = 0; }
    int DisplayChars(const TField&) const override { return FChars; }

    TFit Parse(const TField&, std::string_view text, TStored& out) const override
    {
        TPos pos = 0;
        std::optional<std::int64_t> day, ms;
        if (Type() != ftTime) {
            day = ReadDate(text, pos);
            if (!day)
                return TFit::NotValid;
        }
        if (Type() == ftDateTime && !(Expect(text, pos, 'T') || Expect(text, pos, ' ')))
            return TFit::NotValid;
        if (Type() != ftDate) {
            ms = ReadTime(text, pos);
            if (!ms)
                return TFit::NotValid;
        }
        if (pos != text.size())
            return TFit::NotValid;
        out.Int = Type() == ftDate ? *day : Type() == ftTime ? *ms : *day * MSecsPerDay + *ms;
        return TFit::Fits;
    }
    TFit Store(const TField&, const TValue& value, TStored& out) const override
    {
        std::optional<std::int64_t> day;
        const auto dayOf = [&](const QDate& d) {
            if (d.isValid())
                day = JulianDay(d.year(), d.month(), d.day());
            return day.has_value();
        };
        switch (Type()) {
        case ftDate:
            if (const auto* v = std::get_if<QDate>(&value)) {
                if (!dayOf(*v))
                    return TFit::NotValid;
                out.Int = *day;
                return TFit::Fits;
            }
            break;
        case ftTime:
            if (const auto* v = std::get_if<QTime>(&value)) {
                if (!v->isValid())
                    return TFit::NotValid;
                out.Int = v->msecsSinceStartOfDay();
                return TFit::Fits;
            }
            break;
        default:
            if (const auto* v = std::get_if<QDateTime>(&value)) {
                if (!v->isValid() || !dayOf(v->date()))
                    return TFit::NotValid;
                out.Int = *day * MSecsPerDay + v->time().msecsSinceStartOfDay();
                return TFit::Fits;
            }
            break;
        }
        return TFit::WrongKind;
    }
    TValue Value(const TField&, const TStored& s) const override
    {
        const auto n = static_cast<std::int64_t>(s.Int);
        switch (Type()) {
        case ftDate:
            return QDate::fromJulianDay(n);
        case ftTime:
            return QTime::fromMSecsSinceStartOfDay(static_cast<int>(n));
        default:
            return QDateTime(QDate::fromJulianDay(n / MSecsPerDay),
                             QTime::fromMSecsSinceStartOfDay(static_cast<int>(n % MSecsPerDay)), Qt::UTC);
        }
    }
    bool Fits(const TField&, const TStored&) const override { return true; }
    char* Text(const TField&, const TStored& s, char* out) const override
    {
        const auto n = static_cast<std::int64_t>(s.Int);
        if (Type() == ftTime)
            return TimeText(out, static_cast<int>(n));
        out = DayText(out, Type() == ftDate ? n : n / MSecsPerDay);
        if (Type() == ftDate)
            return out;
        *out++ = 'T';
        return TimeText(out, static_cast<int>(n % MSecsPerDay));
    }
    char* PutBinary(const TStored& s, char* out) const override
    {
        const auto n = static_cast<std::int64_t>(s.Int);
        if (Type() == ftDate)
            PutLE(out, static_cast<qint32>(n - FirstJulianDay));
        else if (Type() == ftTime)
            PutLE(out, static_cast<qint32>(n));
        else
            PutLE(out, static_cast<qint64>(n - FirstJulianDay * MSecsPerDay));
        return out;
    }
    int BinarySize() const override { return Type() == ftDateTime ? 8 : 4; }
    TBinaryCode BinaryCode() const override
    {
        return Type() == ftDate ? TBinaryCode::Date : Type() == ftTime ? TBinaryCode::Time : TBinaryCode::DateTime;
    }
    const char* GetBinary(const char* bytes, int, TStored& out) const override
    {
        bool fits = false;
        if (Type() == ftDateTime) {
            std::int64_t ms = 0;
            fits = BinaryValue::DateTime(bytes, ms);
            out.Int = ms;
        } else {
            std::int32_t n = 0;
            fits = Type() == ftDate ? BinaryValue::Date(bytes, n) : BinaryValue::Time(bytes, n);
            out.Int = n;
        }
        return fits ? nullptr : BinaryValue::Refusal(BinaryCode());
    }

private:
    static char* DayText(char* out, std::int64_t julianDay)
    {
        const std::chrono::year_month_day ymd = CalendarDate(julianDay);
        return DateText(out, int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
    }
    int FChars;
};

// A kind without stored values: texts are kept as UTF-8, ftUnknown holds nothing.
class TNoStoredKind : public TFieldKind
{
public:
    TNoStoredKind(TFieldType type, int defaultSize)
        : TFieldKind(type, QStringLiteral("text"), TStoredForm::Text, false, defaultSize)
    {
    }
    TFit Parse(const TField&, std::string_view, TStored&) const override { return TFit::WrongKind; }
    TFit Store(const TField&, const TValue&, TStored&) const override { return TFit::WrongKind; }
    TValue Value(const TField&, const TStored&) const override { return {}; }
    bool Fits(const TField&, const TStored&) const override { return false; }
    char* Text(const TField&, const TStored&, char* out) const override { return out; }
    char* PutBinary(const TStored&, char* out) const override { return out; }
    int BinarySize() const override { return 0; }
    TBinaryCode BinaryCode() const override { return TBinaryCode::None; }
    const char* GetBinary(const char*, int, TStored&) const override { return "a value that has no bytes"; }
};

// Strings and memos, kept as UTF-8; their checks are in Field.cpp's text rule.
class TTextKind final : public TNoStoredKind
{
public:
    TTextKind(TFieldType type, bool memo, int defaultSize) : TNoStoredKind(type, defaultSize), FMemo(memo)
    {
    }
    bool SizeAccepted(int size) const override { return FMemo || size >= 0; }
    void Make(TField& field, int size) const override
    {
        if (FMemo) {
            if (size < 0)
                throw EDBClient(QStringLiteral("Field '%1' has an invalid memo size %2")
                                    .arg(field.FieldName, QString::number(size)));
            field.Size = size;
            return;
        }
        if (!SizeAccepted(size))
            InvalidSize();
        if (size < 1)
            throw EDBClient(
                QStringLiteral("Field '%1' has an invalid length %2").arg(field.FieldName, QString::number(size)));
        if (Type() == ftFixedChar) {
            field.DataType = ftString;
            field.FixedChar = true;
        }
        field.Size = size;
    }
    int DisplayChars(const TField& field) const override { return FMemo ? 20 : std::clamp(field.Size, 1, 30); }

private:
    bool FMemo;
};

// ftUnknown: any size may be asked for, but no field is made and no value fits.
class TUnknownKind final : public TNoStoredKind
{
public:
    TUnknownKind() : TNoStoredKind(ftUnknown, 0) {}
    bool SizeAccepted(int) const override { return true; }
    void Make(TField& field, int) const override
    {
        throw EDBClient(QStringLiteral("Field '%1' has an unknown data type").arg(field.FieldName));
    }
    int DisplayChars(const TField&) const override { return 10; }
};

struct TKinds
{
    TUnknownKind Unknown;
    TTextKind String{ftString, false, 20};
    TIntegerKind Smallint{ftSmallint, QStringLiteral("smallint"), -32768, 32767, 6, 2};
    TIntegerKind Integer{ftInteger,
                         QStringLiteral("integer"),
                         std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max(),
                         11,
                         4};
    TIntegerKind Word{ftWord, QStringLiteral("word"), 0, 65535, 5, 2};
    TFloatKind Float;
    TDecimalKind Currency{ftCurrency, QStringLiteral("currency"), 0, 0};
    TDecimalKind Bcd{ftBCD, QStringLiteral("BCD"), 32, 4};
    TCalendarKind Date{ftDate, QStringLiteral("date"), 10};
    TCalendarKind Time{ftTime, QStringLiteral("time"), 12};
    TCalendarKind DateTime{ftDateTime, QStringLiteral("date-time"), 19};
    TTextKind Memo{ftMemo, true, 0};
    TTextKind FmtMemo{ftFmtMemo, true, 0};
    TTextKind FixedChar{ftFixedChar, false, 20};
    TTextKind WideString{ftWideString, false, 0};
    TDecimalKind FmtBcd{ftFMTBcd, QStringLiteral("FMTBCD"), 64, 0};

    // By type number.
    std::array<const TFieldKind*, 64> ByType{};

    TKinds()
    {
        const TFieldKind* all[] = {&Unknown, &String, &Smallint,   &Integer,    &Word,  &Float,
                                   &Currency, &Bcd,   &Date,     &Time,       &DateTime, &Memo,
                                   &FmtMemo,  &FixedChar, &WideString, &FmtBcd};
        for (const TFieldKind* k : all)
            ByType[k->Type()] = k;
    }

    const TFieldKind* Find(int type) const
    {
        return type >= 0 && type < int(ByType.size()) ? ByType[static_cast<std::size_t>(type)] : nullptr;
    }
};

const TKinds& Kinds()
{
    static const TKinds kinds;
    return kinds;
}

} // namespace

TFit TFieldKind::Parse(const TField& field, QStringView text, TStored& out) const
{
    // Every form a fixed-size value is typed in is ASCII.
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return IsText() ? TFit::WrongKind : TFit::NotValid;
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    return Parse(field, std::string_view(ascii), out);
}

const char* BinaryValue::Refusal(TBinaryCode code)
{
    switch (code) {
    case TBinaryCode::Float:
        return "a float that is not finite";
    case TBinaryCode::Date:
        return "a date out of range";
    case TBinaryCode::Time:
        return "a time out of range";
    case TBinaryCode::DateTime:
        return "a date-time out of range";
    default:
        return "a value out of range";
    }
}

const TFieldKind* FindFieldKind(int type)
{
    return Kinds().Find(type);
}

const TFieldKind& FieldKind(TFieldType type)
{
    const TFieldKind* kind = FindFieldKind(type);
    return kind ? *kind : Kinds().Unknown;
}

char* DateText(char* out, int year, int month, int day)
{
    // The year zero-padded to four characters, a minus sign included.
    int width = 4;
    if (year < 0) {
        *out++ = '-';
        year = -year;
        --width;
    }
    char digits[12];
    const char* end = std::to_chars(digits, digits + sizeof digits, year).ptr;
    for (auto n = end - digits; n < width; ++n)
        *out++ = '0';
    out = std::copy(static_cast<const char*>(digits), end, out);
    *out++ = '-';
    out = TwoDigits(out, month);
    *out++ = '-';
    return TwoDigits(out, day);
}

char* TimeText(char* out, int ms)
{
    out = TwoDigits(out, ms / 3600000);
    *out++ = ':';
    out = TwoDigits(out, ms / 60000 % 60);
    *out++ = ':';
    out = TwoDigits(out, ms / 1000 % 60);
    if (ms % 1000 != 0) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + ms % 1000 / 100);
        out = TwoDigits(out, ms % 100);
    }
    return out;
}

// Values against their fields.

namespace {

QString NotValid(const QString& text, const TField& field)
{
    return QStringLiteral("'%1' is not a valid %2 value for field '%3'")
        .arg(MessageValue(text), FieldKind(field.DataType).Name(), field.FieldName);
}

QString Latin1(const char* begin, const char* end)
{
    return QString::fromLatin1(begin, end - begin);
}

// The text of any value, whatever field it is meant for (messages name values
// that fit no field too).
QString RawText(const TValue& value)
{
    struct Visitor
    {
        char Buffer[TFieldKind::MaxText];
        QString operator()(std::monostate) { return {}; }
        QString operator()(std::int32_t v) { return QString::number(v); }
        QString operator()(double v) { return Latin1(Buffer, std::to_chars(Buffer, Buffer + sizeof Buffer, v).ptr); }
        QString operator()(const TDecimal& v) { return v.ToString(); }
        QString operator()(const QDate& v) { return v.isValid() ? Latin1(Buffer, Date(v)) : QString(); }
        QString operator()(const QTime& v)
        {
            return v.isValid() ? Latin1(Buffer, TimeText(Buffer, v.msecsSinceStartOfDay())) : QString();
        }
        QString operator()(const QDateTime& v)
        {
            if (!v.isValid())
                return {};
            char* end = Date(v.date());
            *end++ = 'T';
            return Latin1(Buffer, TimeText(end, v.time().msecsSinceStartOfDay()));
        }
        QString operator()(const QString& v) { return v; }
        char* Date(const QDate& d) { return DateText(Buffer, d.year(), d.month(), d.day()); }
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

QString TooLong(const TField& field, QStringView text)
{
    return QStringLiteral("'%1' is too long for field '%2' (at most %3 characters)")
        .arg(MessageValue(text), field.FieldName, QString::number(field.Size));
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
    if (field.DataType == ftUnknown)
        return {{}, QStringLiteral("Field '%1' has an unknown data type").arg(field.FieldName)};
    const TFieldKind& kind = FieldKind(field.DataType);
    const auto wrongKind = [&] {
        return TFitted{{},
                       QStringLiteral("Field '%1' cannot hold this kind of value (%2 expected)")
                           .arg(field.FieldName, kind.Name())};
    };
    if (kind.IsText()) {
        const auto* v = std::get_if<QString>(&value);
        if (!v)
            return wrongKind();
        // Stored as UTF-8: a lone surrogate would not survive.
        if (HasUnpairedSurrogate(*v))
            return {{},
                    QStringLiteral("Field '%1' cannot hold text with an unpaired surrogate")
                        .arg(field.FieldName)};
        if (!field.IsMemo() && CharCount(*v) > field.Size)
            return {{}, TooLong(field, *v)};
        return {value, {}};
    }
    TStored stored;
    switch (kind.Store(field, value, stored)) {
    case TFit::WrongKind:
        return wrongKind();
    case TFit::NotValid:
        return {{}, NotValid(shown.isEmpty() ? RawText(value) : shown, field)};
    case TFit::Fits:
        break;
    }
    return {kind.Value(field, stored), {}};
}

} // namespace

TValue ParseFieldText(const TField& field, const QString& text)
{
    if (text.isEmpty())
        return std::monostate{};
    const TFieldKind& kind = FieldKind(field.DataType);
    if (kind.IsText()) {
        TFitted fitted = Fit(field, text, text);
        if (!fitted.Error.isEmpty())
            throw EConvertError(fitted.Error);
        return std::move(fitted.Value);
    }
    TStored stored;
    if (kind.Parse(field, text, stored) != TFit::Fits)
        throw EConvertError(NotValid(text, field));
    return kind.Value(field, stored);
}

QString FormatFieldValue(const TField& field, const TValue& value)
{
    const TFieldKind& kind = FieldKind(field.DataType);
    TStored stored;
    if (IsNull(value) || kind.IsText() || kind.Store(field, value, stored) != TFit::Fits)
        return RawText(value);
    char text[TFieldKind::MaxText];
    return Latin1(text, kind.Text(field, stored, text));
}

QString TextTooLong(const TField& field, QByteArrayView utf8)
{
    // One character past what MessageValue shows tells it that the text goes on.
    return TooLong(field, Utf8::DecodeHead(utf8, MessageValueLength + 1));
}

QString NotAValue(const TField& field, QByteArrayView utf8)
{
    return NotValid(Utf8::DecodeHead(utf8, MessageValueLength + 1), field);
}

TValue CheckFieldValue(const TField& field, const TValue& value)
{
    TFitted fitted = Fit(field, value);
    if (!fitted.Error.isEmpty())
        throw EDatabaseError(fitted.Error);
    return std::move(fitted.Value);
}
