#pragma once

#include "store/Field.h"
#include "store/Value.h"

// What the packet forms share: day and millisecond numbers and canonical
// texts of stored values.
namespace PacketValues {

inline constexpr qint64 MSecsPerDay = 86'400'000;
// Day numbers count from 0001-01-01 (day 0) to 9999-12-31.
inline constexpr qint64 FirstJulianDay = 1'721'426; // 0001-01-01
inline constexpr qint32 LastDayNumber = 3'652'058;  // 9999-12-31

// The stored forms of dates and date-times (julian days, milliseconds since
// julian day 0 began) and the packet's, which count from 0001-01-01.
inline qint64 DayNumberOfJulian(qint64 julianDay)
{
    return julianDay - FirstJulianDay;
}
inline qint64 JulianOfDayNumber(qint64 day)
{
    return day + FirstJulianDay;
}
inline qint64 PacketMSecsOfStored(qint64 stored)
{
    return stored - FirstJulianDay * MSecsPerDay;
}
inline qint64 StoredOfPacketMSecs(qint64 msecs)
{
    return msecs + FirstJulianDay * MSecsPerDay;
}

// Canonical texts written straight to a buffer, exactly as FormatFieldValue
// writes them; each returns the end of what it wrote. A decimal needs at most
// 42 bytes, a date-time 23.
char* DecimalText(char* out, TDecimal::Int unscaled, int scale);
char* DateText(char* out, qint64 dayNumber); // 0 to LastDayNumber
char* TimeText(char* out, int msecs);        // below MSecsPerDay

// Whether a decimal, unscaled at the field's scale, is within what the field
// holds (currency 64 bits, BCD and FMTBCD 32 digits).
bool DecimalFits(const TField& field, TDecimal::Int unscaled);

} // namespace PacketValues
