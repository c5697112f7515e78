/*
 * Converts between dataset values and what packets carry. The checkers take a typed value out of a
 * TValue and raise EDBClient with the field and row if it does not fit. The text writers put
 * characters at the given pointer and return the new end, so calls chain; they add no terminating
 * zero and check no bounds, so the caller sizes the buffer. Create comes before Append, which
 * needs an open dataset, and both turn dataset errors into EPacketError.
 */
#include "dataset/PacketValues.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"

#include <algorithm>
#include <cmath>

namespace PacketValues {

namespace {

// Rows count from 0 in code and from 1 in messages: row 0 is reported as "row 1".
[[noreturn]] void Unfit(const TField& field, int row, const QString& why)
{
    throw EDBClient(QStringLiteral("Field '%1', row %2: %3").arg(field.FieldName).arg(row + 1).arg(why));
}

// Matches the stored alternative exactly, without conversion: an integer in a float field is
// refused. The reference points into the caller's value and lives only as long as it does.
template <typename T> const T& Get(const TField& field, const TValue& value, int row)
{
    if (const T* v = std::get_if<T>(&value))
        return *v;
    Unfit(field, row, QStringLiteral("the value is not of the field's type"));
}

} // namespace

// Uses the date and clock time as they stand, without time zone conversion: 0001-01-02 00:00:01
// gives 1 * 86,400,000 + 1,000 = 86,401,000.
qint64 DateTimeMSecs(const QDateTime& value)
{
    return DayNumber(value.date()) * MSecsPerDay + value.time().msecsSinceStartOfDay();
}

// Needs a count of 0 or more, because the remainder of a negative one is negative and no time of
// day. 86,401,000 splits into day 1 and 1,000 ms.
QDateTime DateTimeOfMSecs(qint64 msecs)
{
    return QDateTime(DateOfDayNumber(msecs / MSecsPerDay),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs % MSecsPerDay)), Qt::UTC);
}

// Both bounds are inclusive, so narrower integer types can share this check by passing their own
// limits.
std::int32_t Integer(const TField& field, const TValue& value, int row, std::int32_t min, std::int32_t max)
{
    const std::int32_t v = Get<std::int32_t>(field, value, row);
    if (v < min || v > max)
        Unfit(field, row, QStringLiteral("%1 is out of the type's range").arg(v));
    return v;
}

double Float(const TField& field, const TValue& value, int row)
{
    const double v = Get<double>(field, value, row);
    // Refuses NaN and both infinities.
    if (!std::isfinite(v))
        Unfit(field, row, QStringLiteral("the float is not finite"));
    return v;
}

TDecimal Decimal(const TField& field, const TValue& value, int row)
{
    const TDecimal& v = Get<TDecimal>(field, value, row);
    if (v.Scale() == field.Scale())
        return v;
    // An empty result means the value cannot take the field's scale, so it is refused, not
    // rounded.
    const auto rescaled = v.Rescaled(field.Scale());
    if (!rescaled)
        Unfit(field, row,
              QStringLiteral("%1 has more digits after the point than the field").arg(v.ToString()));
    return *rescaled;
}

const QDate& Date(const TField& field, const TValue& value, int row)
{
    const QDate& v = Get<QDate>(field, value, row);
    // Validity is tested first, since an invalid date has no usable day number.
    if (!v.isValid() || DayNumber(v) < 0 || DayNumber(v) > LastDayNumber)
        Unfit(field, row, QStringLiteral("the date is out of range"));
    return v;
}

const QTime& Time(const TField& field, const TValue& value, int row)
{
    const QTime& v = Get<QTime>(field, value, row);
    if (!v.isValid())
        Unfit(field, row, QStringLiteral("the time is not valid"));
    return v;
}

const QDateTime& DateTime(const TField& field, const TValue& value, int row)
{
    const QDateTime& v = Get<QDateTime>(field, value, row);
    if (!v.isValid() || !v.time().isValid() || DayNumber(v.date()) < 0 || DayNumber(v.date()) > LastDayNumber)
        Unfit(field, row, QStringLiteral("the date-time is out of range"));
    return v;
}

const QString& Text(const TField& field, const TValue& value, int row)
{
    return Get<QString>(field, value, row);
}

namespace {

// Needs v from 0 to 99; a larger value would give a first character that is no digit.
char* TwoDigits(char* out, int v)
{
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
    return out + 2;
}

} // namespace

// Collects digits from the lowest up, then writes them backwards. Unscaled -5 at scale 2 collects
// "5", is padded to three digits and comes out as "-0.05".
char* DecimalText(char* out, const TDecimal& value)
{
    const TDecimal::Int v = value.Unscaled();
    // Subtracting as unsigned also gives the magnitude of the smallest 128-bit value, whose signed
    // negation would overflow.
    auto magnitude = v < 0 ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                           : static_cast<unsigned __int128>(v);
    // A 128-bit magnitude has at most 39 digits, but padding stores scale + 1, so the scale must
    // stay below 48.
    char digits[48];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    const int scale = std::max(value.Scale(), 0);
    // Runs until there is one digit more than the scale, which guarantees a digit before the
    // point.
    while (count <= scale)
        digits[count++] = '0';
    if (v < 0)
        *out++ = '-';
    for (int i = count - 1; i >= 0; --i) {
        *out++ = digits[i];
        if (i == scale && scale > 0)
            *out++ = '.';
    }
    return out;
}

char* DateText(char* out, const QDate& value)
{
    int y = 0, m = 0, d = 0;
    value.getDate(&y, &m, &d);
    // The year goes out as two pairs, so 987 becomes "0987"; it must be within 0 to 9999.
    out = TwoDigits(out, y / 100);
    out = TwoDigits(out, y % 100);
    *out++ = '-';
    out = TwoDigits(out, m);
    *out++ = '-';
    return TwoDigits(out, d);
}

char* TimeText(char* out, const QTime& value)
{
    const int ms = value.msecsSinceStartOfDay();
    out = TwoDigits(out, ms / 3600000);
    *out++ = ':';
    out = TwoDigits(out, ms / 60000 % 60);
    *out++ = ':';
    out = TwoDigits(out, ms / 1000 % 60);
    // Whole seconds get no fraction; otherwise it has three digits: 3,723,045 ms gives
    // "01:02:03.045".
    if (ms % 1000 != 0) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + ms % 1000 / 100);
        out = TwoDigits(out, ms % 100);
    }
    return out;
}

char* EncodeUtf8(const char16_t* text, qsizetype size, char* out)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1])) {
            // Advancing i here consumes the low surrogate too. The pair takes four bytes for two
            // units, within the room of three per unit.
            const char32_t code = QChar::surrogateToUcs4(c, text[++i]);
            *out++ = static_cast<char>(0xF0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // Bytes written before the unpaired surrogate stay in the buffer, so the caller must
            // discard them.
            return nullptr;
        }
    }
    return out;
}

QString Prefixed(const TClientDataSet& dataSet, const QString& message)
{
    return dataSet.Name().isEmpty() ? message : dataSet.Name() + QStringLiteral(": ") + message;
}

void Create(TClientDataSet& dataSet, const std::vector<TField>& fields)
{
    try {
        dataSet.CreateDataSet(fields);
    } catch (const EPacketError&) {
        // Caught ahead of Exception so that a packet error keeps its own text instead of being
        // wrapped again.
        throw;
    } catch (const Exception& e) {
        throw EPacketError(QStringLiteral("The data packet's fields cannot be created: %1").arg(e.Message()));
    }
}

// The row number serves only the error message; the record goes to the end of the dataset.
void Append(TClientDataSet& dataSet, const std::vector<TValue>& values, int row)
{
    try {
        dataSet.AppendRecord(values);
    } catch (const EPacketError&) {
        throw;
    } catch (const Exception& e) {
        throw EPacketError(
            QStringLiteral("Row %1 of the data packet cannot be loaded: %2").arg(row + 1).arg(e.Message()));
    }
}

} // namespace PacketValues
