#pragma once

#include "dataset/Field.h"
#include "dataset/Value.h"

#include <vector>

class TClientDataSet;

// What the packet forms share: taking typed values out of cells, day and
// millisecond numbers, and handing read fields and rows to the dataset.
namespace PacketValues {

inline constexpr qint64 MSecsPerDay = 86'400'000;
// Day numbers count from 0001-01-01 (day 0) to 9999-12-31.
inline constexpr qint64 FirstJulianDay = 1'721'426; // 0001-01-01
inline constexpr qint32 LastDayNumber = 3'652'058;  // 9999-12-31

inline qint64 DayNumber(const QDate& date)
{
    return date.toJulianDay() - FirstJulianDay;
}
inline QDate DateOfDayNumber(qint64 day)
{
    return QDate::fromJulianDay(day + FirstJulianDay);
}
// Milliseconds since 0001-01-01T00:00:00 of a wall-clock date-time.
qint64 DateTimeMSecs(const QDateTime& value);
QDateTime DateTimeOfMSecs(qint64 msecs);

// The value of a non-null cell as its field's type holds it. Anything else
// (a wrong alternative, a number out of the type's range, a decimal that does
// not fit the field's scale) raises EDBClient naming field and row (0-based
// row, shown 1-based).
std::int32_t Integer(const TField& field, const TValue& value, int row, std::int32_t min, std::int32_t max);
double Float(const TField& field, const TValue& value, int row);
TDecimal Decimal(const TField& field, const TValue& value, int row);
const QDate& Date(const TField& field, const TValue& value, int row);
const QTime& Time(const TField& field, const TValue& value, int row);
const QDateTime& DateTime(const TField& field, const TValue& value, int row);
const QString& Text(const TField& field, const TValue& value, int row);

// Canonical texts written straight to a buffer, exactly as FormatFieldValue
// writes them; each returns the end of what it wrote. A decimal needs at most
// 42 bytes, a date-time 23.
char* DecimalText(char* out, const TDecimal& value);
char* DateText(char* out, const QDate& value);
char* TimeText(char* out, const QTime& value);

// UTF-8 of UTF-16 text into `out`, which has room for 3 bytes a code unit.
// Returns the end, or nullptr at an unpaired surrogate.
char* EncodeUtf8(const char16_t* text, qsizetype size, char* out);

// A dataset message with the dataset's name in front ("ClientDataSet1: ..."),
// as the dataset itself words them; no prefix when the name is empty.
QString Prefixed(const TClientDataSet& dataSet, const QString& message);

// Opens the dataset with the fields read from a packet, and appends one read
// row. A refusal of the dataset becomes EPacketError with its text.
void Create(TClientDataSet& dataSet, const std::vector<TField>& fields);
void Append(TClientDataSet& dataSet, const std::vector<TValue>& values, int row);

} // namespace PacketValues
