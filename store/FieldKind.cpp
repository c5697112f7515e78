/*
 * Holds the rules of each field type: which sizes and values it takes, how a value is parsed,
 * stored, written as text and put into binary form. MakeKind builds one immutable TFieldKind
 * object per entry of FieldTypes, and FieldKind or FindFieldKind hands it out by type code. A
 * value travels from text or TValue into a TStored, and from there to a TValue, text or bytes; the
 * functions that read a TStored count on Parse or Store having answered Fits. The value functions
 * at the end join these kinds with the separate rule for texts and turn refusals into messages and
 * exceptions.
 */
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
    // Shifts the count to the epoch of std::chrono and lets the library do the calendar work:
    // 2440589 becomes day 1, which is 1970-01-02.
    return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{julianDay - UnixJulianDay}}};
}

// The julian day of a date of years 1 to 9999; nothing for other dates.
std::optional<std::int64_t> JulianDay(int year, int month, int day)
{
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                          std::chrono::day{unsigned(day)}};
    // ok() has to be asked before the conversion below, since sys_days would let 30 February run
    // on into March. The year limits keep the text form at four digits.
    if (year < 1 || year > 9999 || !ymd.ok())
        return std::nullopt;
    return std::chrono::sys_days{ymd}.time_since_epoch().count() + UnixJulianDay;
}

char* TwoDigits(char* out, int v)
{
    // Takes 0 to 99 and pads, so 7 gives "07"; from 100 on the first character would no longer be
    // a digit. Writes no terminator, like the other writers here, and returns the new end.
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
    // Stops after `max` digits even when more follow, leaving those for the caller's next check to
    // refuse. The callers ask for four digits at most, so the value cannot overflow. The position
    // moves on even when too few digits are found.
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
    // The position moves only on a match, so a caller can try one character after another at the
    // same place.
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
    // The digit counts are exact, so "2024-1-5" is refused; whether the day exists is left to
    // JulianDay.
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
    // Seconds may be missing and then count as 0, but a fraction is read only after seconds:
    // "12:30" is fine, "12:30.5" leaves ".5" unread for the caller to refuse.
    if (Expect(s, pos, ':')) {
        if (!ReadDigits(s, pos, 2, 2, sec))
            return std::nullopt;
        if (Expect(s, pos, '.')) {
            const TPos start = pos;
            if (!ReadDigits(s, pos, 1, 3, ms))
                return std::nullopt;
            // Scales a short fraction up to milliseconds: ".5" reads as 5 with one digit, and two
            // rounds make it 500.
            for (TPos k = pos - start; k < 3; ++k)
                ms *= 10;
        }
    }
    // Two digits can reach 99, so the ranges are checked here. 24:00 and a leap second of 60 are
    // refused.
    if (h > 23 || m > 59 || sec > 59)
        return std::nullopt;
    // 01:02:03.5 gives 3723 seconds and so 3723500. The largest result, 86399999, still fits an
    // int.
    return ((h * 60 + m) * 60 + sec) * 1000 + ms;
}

// A number of ASCII text in from_chars' form, a leading '+' allowed (fine for
// people, not for from_chars) when no sign follows it; nothing may follow.
template <typename T> bool FromChars(std::string_view text, T& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // Strips the plus of "+5" but not of "+-5", which from_chars then refuses at the plus. The
    // length test comes first so that first[1] exists.
    if (last - first > 1 && *first == '+' && first[1] != '-' && first[1] != '+')
        ++first;
    if (first == last)
        return false;
    std::from_chars_result r;
    // The two overloads differ: the floating one takes a format, here fixed or exponent notation,
    // while the integer one reads base 10 by default.
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(first, last, value, std::chars_format::general);
    else
        r = std::from_chars(first, last, value);
    // An overflow shows in ec and left-over text such as the "x" of "12x" in ptr, so both have to
    // be checked.
    return r.ec == std::errc() && r.ptr == last;
}

// Takes the caller's pointer by reference and moves it past the bytes, so calls can follow one
// another.
template <typename T> void PutLE(char*& out, T value)
{
    qToLittleEndian(value, out);
    out += sizeof(T);
}

[[noreturn]] void InvalidSize()
{
    throw EDatabaseError(QStringLiteral("Invalid field size"));
}

// The integer types, which differ in range, display width and binary code. Their values are
// std::int32_t in a TValue whatever the type, so FMin and FMax alone keep a 16-bit field within
// its bounds.
class TIntegerKind final : public TFieldKind
{
public:
    TIntegerKind(const TFieldTypeInfo& info, std::int32_t min, std::int32_t max, int chars, TBinaryCode code)
        : TFieldKind(info, TStoredForm::Int32, true), FMin(min), FMax(max), FChars(chars), FCode(code)
    {
    }
    // No size but 0 is allowed, and IsFieldSizeAccepted lets 0 through before it asks.
    bool SizeAccepted(int) const override { return false; }
    void Make(TField& field, int) const override { field.Size = 0; }
    int DisplayChars(const TField&) const override { return FChars; }
    std::string_view TextAlphabet() const override { return "-0123456789"; }

    TFit Parse(const TField&, std::string_view text, TStored& out) const override
    {
        std::int32_t v = 0;
        // Parsed at 32 bits first and narrowed after: for a field of -32768 to 32767, "70000"
        // fails at the range test, while "3000000000" already fails in FromChars.
        if (!FromChars(text, v) || v < FMin || v > FMax)
            return TFit::NotValid;
        out.Int = v;
        return TFit::Fits;
    }
    TFit Store(const TField&, const TValue& value, TStored& out) const override
    {
        // Only an int32 is taken. A double of 5.0 is the wrong kind of value and is not converted.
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
    int TextLength(const TField&, const TStored& s) const override
    {
        // Works out the length without writing the number; a scale of 0 stands for no digits after
        // a point.
        return TDecimal::WrittenLength(s.Int, 0);
    }
    char* PutBinary(const TStored& s, char* out) const override
    {
        // The code decides the width, four bytes or two. As Int16, -1 gives the same two bytes as
        // 65535 does as UInt16, so a reader needs the code to tell them apart.
        if (FCode == TBinaryCode::Int32)
            PutLE(out, static_cast<qint32>(s.Int));
        else if (FCode == TBinaryCode::Int16)
            PutLE(out, static_cast<qint16>(s.Int));
        else
            PutLE(out, static_cast<quint16>(s.Int));
        return out;
    }
    TBinaryCode BinaryCode() const override { return FCode; }

private:
    std::int32_t FMin;
    std::int32_t FMax;
    int FChars;
    TBinaryCode FCode;
};

class TFloatKind final : public TFieldKind
{
public:
    explicit TFloatKind(const TFieldTypeInfo& info) : TFieldKind(info, TStoredForm::Double, true) {}
    bool SizeAccepted(int) const override { return false; }
    void Make(TField& field, int) const override { field.Size = 0; }
    int DisplayChars(const TField&) const override { return 16; }
    // The characters Text can produce for a stored value. The letters of "inf" and "nan" are
    // absent because such values are refused on the way in.
    std::string_view TextAlphabet() const override { return "-+.e0123456789"; }

    TFit Parse(const TField&, std::string_view text, TStored& out) const override
    {
        double v = 0;
        // from_chars reads "inf" and "nan" without complaint, so finiteness needs a test of its
        // own.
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
        // Without a format or precision, to_chars writes the shortest text that reads back to the
        // same double.
        return std::to_chars(out, out + MaxText, s.Float).ptr;
    }
    char* PutBinary(const TStored& s, char* out) const override
    {
        // The bits go out as an integer, so the byte order is handled as for the other numbers and
        // the value is not converted.
        PutLE(out, std::bit_cast<quint64>(s.Float));
        return out;
    }
    TBinaryCode BinaryCode() const override { return TBinaryCode::Float; }
};

// Currency: 64 bits of ten-thousandths. BCD and FMTBCD: up to 32 digits at
// the field's scale.
class TDecimalKind final : public TFieldKind
{
public:
    // The stored form follows the flag: 64 bits for currency, 128 for the others, whose 32 digits
    // would not fit in 64.
    TDecimalKind(const TFieldTypeInfo& info, bool currency)
        : TFieldKind(info, currency ? TStoredForm::Int64 : TStoredForm::Int128, true), FCurrency(currency),
          FMaxSize(info.MaxSize)
    {
    }
    // Negative scales pass here and are refused when the field is made.
    bool SizeAccepted(int size) const override { return !FCurrency && size <= FMaxSize; }
    void Make(TField& field, int size) const override
    {
        if (FCurrency) {
            // The size asked for is ignored. TField::Scale answers 4 for currency without looking
            // at Size.
            field.Size = 0;
            return;
        }
        if (!SizeAccepted(size))
            InvalidSize();
        // The second, narrower test. A kind whose FMaxSize is above 32 lets a scale of 40 through
        // SizeAccepted, but no field can be made with it as only 32 digits are kept.
        if (size < 0 || size > Precision)
            throw EDBClient(QStringLiteral("Field '%1' has an invalid scale %2")
                                .arg(field.FieldName, QString::number(size)));
        field.Size = size;
        field.Precision = Precision;
    }
    int DisplayChars(const TField&) const override { return FCurrency ? 16 : 20; }
    std::string_view TextAlphabet() const override { return "-.0123456789"; }

    TFit Parse(const TField& field, std::string_view text, TStored& out) const override
    {
        const std::optional<TDecimal> v = TDecimal::FromString(text);
        // Goes on through the same private Store as a typed value, so text and value meet the same
        // scale and range checks.
        return v ? Store(field, *v, out) : TFit::NotValid;
    }
    TFit Store(const TField& field, const TValue& value, TStored& out) const override
    {
        const auto* v = std::get_if<TDecimal>(&value);
        return v ? Store(field, *v, out) : TFit::WrongKind;
    }
    // The stored integer carries no scale, so the field has to supply it: 12345 in a field of
    // scale 2 is 123.45. Reading it with another field would give another number.
    TValue Value(const TField& field, const TStored& s) const override { return TDecimal(s.Int, field.Scale()); }
    bool Fits(const TField&, const TStored& s) const override
    {
        // Currency may use the whole 64-bit range, both ends included.
        if (FCurrency)
            return s.Int >= std::numeric_limits<std::int64_t>::min() &&
                   s.Int <= std::numeric_limits<std::int64_t>::max();
        // Both ends are excluded, as 10^32 itself already has 33 digits.
        return s.Int > -DecimalLimit && s.Int < DecimalLimit;
    }
    char* Text(const TField& field, const TStored& s, char* out) const override
    {
        return TDecimal::Write(out, s.Int, field.Scale());
    }
    int TextLength(const TField& field, const TStored& s) const override
    {
        return TDecimal::WrittenLength(s.Int, field.Scale());
    }
    char* PutBinary(const TStored& s, char* out) const override
    {
        // Shortest two's complement form that sign-extends back to the value:
        // the significant bits, and one more for the sign.
        const TDecimal::Int v = s.Int;
        // The shift gives 0 for values from 0 up and all ones for negative ones, so the exclusive
        // or keeps the former and turns -1 into 0 and -128 into 127. Both signs can then be
        // measured alike.
        const auto magnitude = static_cast<unsigned __int128>(v ^ (v >> 127));
        const auto high = static_cast<std::uint64_t>(magnitude >> 64);
        // Counts the significant bits over two halves, as the 128 bits are looked at 64 at a time.
        // Zero has no significant bits and gives 0.
        const int bits = high ? 128 - std::countl_zero(high)
                              : 64 - std::countl_zero(static_cast<std::uint64_t>(magnitude));
        // The extra bit for the sign is in the rounding: 127 has 7 bits and takes 1 byte, 128 has
        // 8 bits and takes 2, and -128, measured as 127, takes 1.
        const int length = bits / 8 + 1;
        out[0] = static_cast<char>(length);
        // All 16 bytes are written although only `length` of them count, so the buffer needs room
        // for 17 bytes with the length byte. The returned end lets the next value overwrite the
        // surplus.
        qToLittleEndian(static_cast<quint64>(static_cast<unsigned __int128>(v)), out + 1);
        qToLittleEndian(static_cast<quint64>(static_cast<unsigned __int128>(v) >> 64), out + 9);
        return out + 1 + length;
    }
    TBinaryCode BinaryCode() const override { return TBinaryCode::Decimal; }

    static constexpr int Precision = 32;

private:
    TFit Store(const TField& field, const TDecimal& value, TStored& out) const
    {
        // Brings the value to the field's scale first, because the limits apply to the unscaled
        // integer at that scale: 1.5 at scale 4 is checked as 15000.
        const std::optional<TDecimal> r = value.Rescaled(field.Scale());
        if (!r)
            return TFit::NotValid;
        out.Int = r->Unscaled();
        // `out` has been written by now even when the answer is NotValid, so callers may use it
        // only after Fits.
        return Fits(field, out) ? TFit::Fits : TFit::NotValid;
    }

    // 10^Precision: the values of a field lie strictly between its negation and it.
    static constexpr TDecimal::Int DecimalLimit = [] {
        // Multiplied up in a loop at compile time, since the language has no 128-bit literals to
        // write the number with.
        TDecimal::Int r = 1;
        for (int i = 0; i < Precision; ++i)
            r *= 10;
        return r;
    }();
    bool FCurrency;
    int FMaxSize;
};

// Dates as julian days, times as milliseconds since midnight, date-times as
// milliseconds since julian day 0 began: wall-clock readings, no zone.
class TCalendarKind final : public TFieldKind
{
public:
    enum class TPart : std::uint8_t { Date, Time, DateTime };

    TCalendarKind(const TFieldTypeInfo& info, TPart part, int chars)
        : TFieldKind(info, part == TPart::DateTime ? TStoredForm::Int64 : TStoredForm::Int32, false), FPart(part),
          FChars(chars)
    {
    }
    bool SizeAccepted(int) const override { return false; }
    void Make(TField& field, int) const override { field.Size = 0; }
    int DisplayChars(const TField&) const override { return FChars; }
    std::string_view TextAlphabet() const override
    {
        switch (FPart) {
        case TPart::Date:
            return "-0123456789";
        case TPart::Time:
            return ":.0123456789";
        case TPart::DateTime:
            break;
        }
        return "-:.T0123456789";
    }

    TFit Parse(const TField&, std::string_view text, TStored& out) const override
    {
        TPos pos = 0;
        std::optional<std::int64_t> day, ms;
        if (FPart != TPart::Time) {
            day = ReadDate(text, pos);
            if (!day)
                return TFit::NotValid;
        }
        // A space is taken as well as 'T' for typed text, while Text writes 'T' only.
        if (FPart == TPart::DateTime && !(Expect(text, pos, 'T') || Expect(text, pos, ' ')))
            return TFit::NotValid;
        if (FPart != TPart::Date) {
            ms = ReadTime(text, pos);
            if (!ms)
                return TFit::NotValid;
        }
        // Anything left over refuses the whole text, so a date field does not take the date part
        // of a date-time.
        if (pos != text.size())
            return TFit::NotValid;
        // 1970-01-02 00:00:01 is day 2440589 times 86400000 plus 1000, or 210866889601000. The day
        // is already 64 bits wide, so the product does not overflow.
        out.Int = FPart == TPart::Date ? *day : FPart == TPart::Time ? *ms : *day * MSecsPerDay + *ms;
        return TFit::Fits;
    }
    TFit Store(const TField&, const TValue& value, TStored& out) const override
    {
        std::optional<std::int64_t> day;
        // QDate also knows years outside 1 to 9999. They pass isValid, but JulianDay returns
        // nothing for them and the value is refused.
        const auto dayOf = [&](const QDate& d) {
            if (d.isValid())
                day = JulianDay(d.year(), d.month(), d.day());
            return day.has_value();
        };
        switch (FPart) {
        case TPart::Date:
            if (const auto* v = std::get_if<QDate>(&value)) {
                if (!dayOf(*v))
                    return TFit::NotValid;
                out.Int = *day;
                return TFit::Fits;
            }
            break;
        case TPart::Time:
            if (const auto* v = std::get_if<QTime>(&value)) {
                if (!v->isValid())
                    return TFit::NotValid;
                out.Int = v->msecsSinceStartOfDay();
                return TFit::Fits;
            }
            break;
        case TPart::DateTime:
            if (const auto* v = std::get_if<QDateTime>(&value)) {
                if (!v->isValid() || !dayOf(v->date()))
                    return TFit::NotValid;
                // Takes the date and time as the QDateTime shows them and drops its zone, so 12:00
                // stays 12:00 whatever zone the value came with.
                out.Int = *day * MSecsPerDay + v->time().msecsSinceStartOfDay();
                return TFit::Fits;
            }
            break;
        }
        // Reached when the value is of another type than the field. A date-time is not cut down to
        // fit a date or time field.
        return TFit::WrongKind;
    }
    TValue Value(const TField&, const TStored& s) const override
    {
        const auto n = static_cast<std::int64_t>(s.Int);
        switch (FPart) {
        case TPart::Date:
            return QDate::fromJulianDay(n);
        case TPart::Time:
            return QTime::fromMSecsSinceStartOfDay(static_cast<int>(n));
        case TPart::DateTime:
            break;
        }
        // Stored counts are positive, so division and remainder split cleanly: 210866889601000
        // gives day 2440589 and 1000 ms. UTC is only a label that keeps the wall-clock reading
        // free of daylight-saving shifts.
        return QDateTime(QDate::fromJulianDay(n / MSecsPerDay),
                         QTime::fromMSecsSinceStartOfDay(static_cast<int>(n % MSecsPerDay)), Qt::UTC);
    }
    // The binary packet's decoders keep the same ranges (BinaryValue).
    bool Fits(const TField&, const TStored& s) const override
    {
        switch (FPart) {
        case TPart::Date:
            return s.Int >= FirstJulianDay && s.Int <= FirstJulianDay + LastDayNumber;
        case TPart::Time:
            return s.Int >= 0 && s.Int < MSecsPerDay;
        case TPart::DateTime:
            break;
        }
        // The end is the start of the day after the last one and is excluded, so all the times of
        // the last day still fit.
        return s.Int >= FirstJulianDay * MSecsPerDay && s.Int < (FirstJulianDay + LastDayNumber + 1) * MSecsPerDay;
    }
    char* Text(const TField&, const TStored& s, char* out) const override
    {
        const auto n = static_cast<std::int64_t>(s.Int);
        if (FPart == TPart::Time)
            return TimeText(out, static_cast<int>(n));
        out = DayText(out, FPart == TPart::Date ? n : n / MSecsPerDay);
        if (FPart == TPart::Date)
            return out;
        *out++ = 'T';
        return TimeText(out, static_cast<int>(n % MSecsPerDay));
    }
    // Stored years are 1 to 9999: four digits, as DateText writes them.
    int TextLength(const TField&, const TStored& s) const override
    {
        const auto n = static_cast<std::int64_t>(s.Int);
        // Must agree with TimeText, which writes a point and three digits or nothing at all. The
        // test holds for date-times too, because a day is a whole number of seconds.
        const int millis = n % 1000 != 0 ? 4 : 0;
        switch (FPart) {
        case TPart::Date:
            return 10;
        case TPart::Time:
            return 8 + millis;
        case TPart::DateTime:
            break;
        }
        return 19 + millis;
    }
    char* PutBinary(const TStored& s, char* out) const override
    {
        const auto n = static_cast<std::int64_t>(s.Int);
        switch (FPart) {
        case TPart::Date:
            // The binary form counts days from FirstJulianDay, so that day is written as 0; the
            // date-time below is shifted by the same days in milliseconds.
            PutLE(out, static_cast<qint32>(n - FirstJulianDay));
            break;
        case TPart::Time:
            PutLE(out, static_cast<qint32>(n));
            break;
        case TPart::DateTime:
            PutLE(out, static_cast<qint64>(n - FirstJulianDay * MSecsPerDay));
            break;
        }
        return out;
    }
    TBinaryCode BinaryCode() const override
    {
        switch (FPart) {
        case TPart::Date:
            return TBinaryCode::Date;
        case TPart::Time:
            return TBinaryCode::Time;
        case TPart::DateTime:
            break;
        }
        return TBinaryCode::DateTime;
    }

private:
    static char* DayText(char* out, std::int64_t julianDay)
    {
        const std::chrono::year_month_day ymd = CalendarDate(julianDay);
        return DateText(out, int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
    }
    TPart FPart;
    int FChars;
};

// A kind without stored values: texts are kept as UTF-8, ftUnknown holds nothing.
class TNoStoredKind : public TFieldKind
{
public:
    explicit TNoStoredKind(const TFieldTypeInfo& info) : TFieldKind(info, TStoredForm::Text, false) {}
    // Both conversions refuse without touching the TStored. Texts do not come this way in Fit,
    // which checks and returns them before it would call Store.
    TFit Parse(const TField&, std::string_view, TStored&) const override { return TFit::WrongKind; }
    TFit Store(const TField&, const TValue&, TStored&) const override { return TFit::WrongKind; }
    TValue Value(const TField&, const TStored&) const override { return {}; }
    bool Fits(const TField&, const TStored&) const override { return false; }
    char* Text(const TField&, const TStored&, char* out) const override { return out; }
    char* PutBinary(const TStored&, char* out) const override { return out; }
    TBinaryCode BinaryCode() const override { return TBinaryCode::None; }
    std::string_view TextAlphabet() const override { return {}; }
};

// Strings and memos, kept as UTF-8; their checks are in Field.cpp's text rule.
class TTextKind final : public TNoStoredKind
{
public:
    TTextKind(const TFieldTypeInfo& info, bool memo) : TNoStoredKind(info), FMemo(memo), FHeldAs(info.HeldAs) {}
    // Looser than Make: a string definition may have length 0 and a memo a negative size, and both
    // are refused only when the field is made.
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
        // A type held as another one, such as fixed-char, does not stay in the field: DataType
        // becomes the holding type and FixedChar keeps the difference. The field's kind, looked up
        // afterwards, is therefore no longer this one.
        if (FHeldAs != Type()) {
            field.DataType = FHeldAs;
            field.FixedChar = true;
        }
        field.Size = size;
    }
    // The width follows the length within limits: 5 gives 5, 200 gives 30.
    int DisplayChars(const TField& field) const override { return FMemo ? 20 : std::clamp(field.Size, 1, 30); }

private:
    bool FMemo;
    TFieldType FHeldAs;
};

// ftUnknown: any size may be asked for, but no field is made and no value fits.
class TUnknownKind final : public TNoStoredKind
{
public:
    explicit TUnknownKind(const TFieldTypeInfo& info) : TNoStoredKind(info) {}
    bool SizeAccepted(int) const override { return true; }
    void Make(TField& field, int) const override
    {
        throw EDBClient(QStringLiteral("Field '%1' has an unknown data type").arg(field.FieldName));
    }
    int DisplayChars(const TField&) const override { return 10; }
};

// Each class's rules; the table in core/FieldType.h gives the rest.
std::unique_ptr<TFieldKind> MakeKind(const TFieldTypeInfo& info)
{
    using TPart = TCalendarKind::TPart;
    switch (info.Class) {
    case TTypeClass::None:
        return std::make_unique<TUnknownKind>(info);
    case TTypeClass::Text:
        return std::make_unique<TTextKind>(info, false);
    case TTypeClass::Memo:
        return std::make_unique<TTextKind>(info, true);
    case TTypeClass::Int16:
        // The width is that of the longest value: "-32768" has 6 characters, "65535" below has 5
        // and "-2147483648" has 11.
        return std::make_unique<TIntegerKind>(info, -32768, 32767, 6, TBinaryCode::Int16);
    case TTypeClass::UInt16:
        return std::make_unique<TIntegerKind>(info, 0, 65535, 5, TBinaryCode::UInt16);
    case TTypeClass::Int32:
        return std::make_unique<TIntegerKind>(info, std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max(), 11, TBinaryCode::Int32);
    case TTypeClass::Float:
        return std::make_unique<TFloatKind>(info);
    case TTypeClass::Currency:
        return std::make_unique<TDecimalKind>(info, true);
    case TTypeClass::Decimal:
        return std::make_unique<TDecimalKind>(info, false);
    case TTypeClass::Date:
        return std::make_unique<TCalendarKind>(info, TPart::Date, 10);
    case TTypeClass::Time:
        // Wide enough for "HH:MM:SS.zzz".
        return std::make_unique<TCalendarKind>(info, TPart::Time, 12);
    case TTypeClass::DateTime:
        return std::make_unique<TCalendarKind>(info, TPart::DateTime, 19);
    }
    return nullptr;
}

// The kinds of all types in one array, so a lookup is one index step. Codes that FieldTypes does
// not list keep a null pointer.
struct TKinds
{
    // By type code.
    std::array<std::unique_ptr<TFieldKind>, FieldTypeCodes> ByType{};

    TKinds()
    {
        for (const TFieldTypeInfo& info : FieldTypes)
            ByType[info.Type] = MakeKind(info);
    }

    const TFieldKind* Find(int type) const
    {
        // The code arrives as a plain int and may be anything, so it is tested before it becomes
        // an index.
        return type >= 0 && type < FieldTypeCodes ? ByType[static_cast<std::size_t>(type)].get() : nullptr;
    }
    // Dereferences without a test and so relies on FieldTypes having an entry for ftUnknown.
    const TFieldKind& Unknown() const { return *ByType[ftUnknown]; }
};

const TKinds& Kinds()
{
    // Built at the first call, which the language makes safe between threads, and not changed
    // afterwards. References to kinds stay good until the program ends.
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
        // Refuses instead of converting, so digits of other scripts do not pass as numbers. A text
        // kind answers WrongKind, the same as its own Parse does.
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
    case TBinaryCode::None:
    case TBinaryCode::Int16:
    case TBinaryCode::UInt16:
    case TBinaryCode::Int32:
    case TBinaryCode::Decimal:
        // Integers and decimals share the general wording below.
        break;
    }
    return "a value out of range";
}

const TFieldKind* FindFieldKind(int type)
{
    return Kinds().Find(type);
}

int TFieldKind::TextLength(const TField& field, const TStored& stored) const
{
    // The general way: write the text and measure it. Kinds that can work out the length override
    // this and must then agree with their Text; the float kind relies on it.
    char text[MaxText];
    return static_cast<int>(Text(field, stored, text) - text);
}

const TFieldKind& FieldKind(TFieldType type)
{
    const TFieldKind* kind = FindFieldKind(type);
    // Unknown codes get the ftUnknown kind instead of null, so callers can use the result without
    // a test. Those who must tell the difference call FindFieldKind.
    return kind ? *kind : Kinds().Unknown();
}

char* DateText(char* out, int year, int month, int day)
{
    // The year zero-padded to four characters, a minus sign included.
    int width = 4;
    // The sign uses up one of the four places: -5 becomes "-005", where 33 becomes "0033". Years
    // of five digits are written in full without padding.
    if (year < 0) {
        *out++ = '-';
        year = -year;
        --width;
    }
    // Room for the digits of any int.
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
    // Expects a time within one day. 3723045 gives hour 1, then 62 % 60 = 2 minutes and 3723 % 60
    // = 3 seconds, and with the part below "01:02:03.045".
    out = TwoDigits(out, ms / 3600000);
    *out++ = ':';
    out = TwoDigits(out, ms / 60000 % 60);
    *out++ = ':';
    out = TwoDigits(out, ms / 1000 % 60);
    // Whole seconds get no fraction; otherwise there are three digits with trailing zeros kept, so
    // 500 ms is ".500".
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
    return NotValidText(field, text);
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
        // Shared by the number and calendar cases, which cannot meet because one visit calls one
        // of them.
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
            // The bounds test comes first, so a high half at the very end counts as unpaired and
            // nothing past the end is read.
            if (i + 1 >= n || !s[i + 1].isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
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
    // Nulls come before the type is looked at, so they pass for a field of any type, ftUnknown
    // included.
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
        // A memo has no limit in characters, so 0 is passed and its text is not counted; its
        // length in bytes is still handed over below.
        const qsizetype chars = field.IsMemo() ? 0 : CharCount(*v);
        // Two limits apply: the field's own in characters and one on the UTF-8 bytes. They differ
        // as soon as the text leaves ASCII, since "é" is one character and two bytes.
        switch (FitText(MaxTextChars(field), std::uint64_t(chars), Utf8::Length(*v))) {
        case TTextFit::TooLong:
            return {{}, TooLongText(field, *v)};
        case TTextFit::TooManyBytes:
            // Names the size only; repeating a text this long in the message would help nobody.
            return {{}, TooManyBytesText(Utf8::Length(*v))};
        case TTextFit::Fits:
            break;
        }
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
    // Returning the value read back shows the caller what the field will really hold, a decimal at
    // the field's scale or a date-time relabelled as UTC.
    return {kind.Value(field, stored), {}};
}

} // namespace

QString NotValidText(const TField& field, const QString& text)
{
    return QStringLiteral("'%1' is not a valid %2 value for field '%3'")
        .arg(MessageValue(text), FieldKind(field.DataType).Name(), field.FieldName);
}

QString TooLongText(const TField& field, const QString& text)
{
    return QStringLiteral("'%1' is too long for field '%2' (at most %3 characters)")
        .arg(MessageValue(text), field.FieldName, QString::number(field.Size));
}

QString TooManyBytesText(std::uint64_t bytes)
{
    return QStringLiteral("A text of %1 bytes is too long to store").arg(bytes);
}

TValue ParseFieldText(const TField& field, const QString& text)
{
    if (text.isEmpty())
        return std::monostate{};
    const TFieldKind& kind = FieldKind(field.DataType);
    if (kind.IsText()) {
        TFitted fitted = Fit(field, text, text);
        // Failures from typed text are conversion errors, whereas CheckFieldValue raises
        // EDatabaseError with the same message.
        if (!fitted.Error.isEmpty())
            throw EConvertError(fitted.Error);
        return std::move(fitted.Value);
    }
    TStored stored;
    // WrongKind and NotValid end in the same message here, since the source was text in either
    // case.
    if (kind.Parse(field, text, stored) != TFit::Fits)
        throw EConvertError(NotValid(text, field));
    return kind.Value(field, stored);
}

QString FormatFieldValue(const TField& field, const TValue& value)
{
    const TFieldKind& kind = FieldKind(field.DataType);
    TStored stored;
    // A value the field would refuse is still shown, in its own plain form, so this function can
    // serve values that were never checked.
    if (IsNull(value) || kind.IsText() || kind.Store(field, value, stored) != TFit::Fits)
        return RawText(value);
    char text[TFieldKind::MaxText];
    return Latin1(text, kind.Text(field, stored, text));
}

TValue CheckFieldValue(const TField& field, const TValue& value)
{
    TFitted fitted = Fit(field, value);
    if (!fitted.Error.isEmpty())
        throw EDatabaseError(fitted.Error);
    return std::move(fitted.Value);
}
