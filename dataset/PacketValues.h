#pragma once

#include "dataset/Field.h"
#include "dataset/Value.h"

#include <QByteArrayView>
#include <functional>
#include <vector>

class TClientDataSet;
class TRecordStore;

// What the packet forms share: day and millisecond numbers, canonical texts of
// stored values, and handing read fields and rows to the dataset.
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

// UTF-8 of UTF-16 text into `out`, which has room for 3 bytes a code unit.
// Returns the end, or nullptr at an unpaired surrogate.
char* EncodeUtf8(const char16_t* text, qsizetype size, char* out);

// A dataset message with the dataset's name in front ("ClientDataSet1: ..."),
// as the dataset itself words them; no prefix when the name is empty.
QString Prefixed(const TClientDataSet& dataSet, const QString& message);

// Opens the dataset with the fields read from a packet and the rows `fill`
// appends to its store (given the fields as the dataset made them). A refusal of the fields becomes
// EPacketError with the dataset's text; `fill` raises EPacketError itself.
void Create(TClientDataSet& dataSet, const std::vector<TField>& fields,
            const std::function<void(TRecordStore&, const std::vector<TField>&)>& fill);

// Room for `rows` in the store when the bytes still to read vouch for them:
// never more than those bytes, so a count in a crafted packet cannot make the
// reader allocate more than the packet holds.
void Reserve(TRecordStore& store, std::uint64_t rows, std::uint64_t bytesLeft);

// Whether a decimal, unscaled at the field's scale, is within what the field
// holds (currency 64 bits, BCD and FMTBCD 32 digits).
bool DecimalFits(const TField& field, TDecimal::Int unscaled);

// Append a value read from a packet to the store's column of the field (its Index), checked as the
// dataset checks values (row is 0-based, shown 1-based). A refusal raises
// EPacketError "Row %1 of the data packet cannot be loaded: <the dataset's text>".
// A decimal is unscaled at the field's scale.
void AppendDecimal(TRecordStore& store, const TField& field, TDecimal::Int unscaled, int row);
// Well-formed UTF-8.
void AppendText(TRecordStore& store, const TField& field, QByteArrayView utf8, int row);
void AppendValue(TRecordStore& store, const TField& field, const TValue& value, int row);

} // namespace PacketValues
