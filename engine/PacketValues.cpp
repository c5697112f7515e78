/*
 * Writes decimals, dates and times as text straight into the caller's buffer, with no closing zero
 * byte, and checks whether a decimal fits its field. Each text function returns the end of its
 * output, so calls can be chained.
 */
#include "engine/PacketValues.h"

#include <algorithm>
#include <cmath>

namespace PacketValues {

namespace {

char* TwoDigits(char* out, int v)
{
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
    return out + 2;
}

} // namespace

char* DecimalText(char* out, TDecimal::Int unscaled, int scale)
{
    // Negated as unsigned, because the lowest 128-bit value has no positive counterpart.
    auto magnitude = unscaled < 0
                         ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(unscaled)
                         : static_cast<unsigned __int128>(unscaled);
    char digits[48];
    int count = 0;
    // 128-bit division is slow: most values fit 64 bits.
    for (; magnitude > UINT64_MAX; magnitude /= 10)
        digits[count++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    auto small = static_cast<std::uint64_t>(magnitude);
    // Runs at least once, so that zero still gives a digit.
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(small % 10));
        small /= 10;
    } while (small != 0);
    scale = std::max(scale, 0);
    // Zeros are added until a digit stands before the point: 5 at scale 2 becomes 0.05.
    while (count <= scale)
        digits[count++] = '0';
    if (unscaled < 0)
        *out++ = '-';
    for (int i = count - 1; i >= 0; --i) {
        *out++ = digits[i];
        if (i == scale && scale > 0)
            *out++ = '.';
    }
    return out;
}

char* DateText(char* out, qint64 dayNumber)
{
    // The proleptic Gregorian calendar in 400-year eras counted from 0000-03-01,
    // so that the leap day ends a year.
    const qint64 z = dayNumber + 306;
    // Day 0 lies 306 days after 0000-03-01, so z is not negative and plain division finds the era
    // of 146097 days.
    const qint64 era = z / 146097;
    const qint64 doe = z - era * 146097;
    // Leap days are taken out before dividing by 365; the last term keeps the era's final day,
    // 146096, in year 399 instead of 400.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February end a year that began in March, so they belong to the next calendar
    // year. Day 0 gives mp 10, month 1 and year 1: 0001-01-01.
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    out = TwoDigits(out, y / 100);
    out = TwoDigits(out, y % 100);
    *out++ = '-';
    out = TwoDigits(out, m);
    *out++ = '-';
    return TwoDigits(out, d);
}

char* TimeText(char* out, int ms)
{
    out = TwoDigits(out, ms / 3600000);
    *out++ = ':';
    out = TwoDigits(out, ms / 60000 % 60);
    *out++ = ':';
    out = TwoDigits(out, ms / 1000 % 60);
    // Whole seconds get no fraction, others three digits: 3723005 gives 01:02:03.005.
    if (ms % 1000 != 0) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + ms % 1000 / 100);
        out = TwoDigits(out, ms % 100);
    }
    return out;
}

namespace {

constexpr TDecimal::Int Pow10(int n)
{
    TDecimal::Int r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

} // namespace

bool DecimalFits(const TField& field, TDecimal::Int unscaled)
{
    constexpr TDecimal::Int bcdLimit = Pow10(32);
    if (field.DataType == ftCurrency)
        return unscaled >= INT64_MIN && unscaled <= INT64_MAX;
    // Both limits are excluded, since 10 to the power 32 already has 33 digits.
    return unscaled > -bcdLimit && unscaled < bcdLimit;
}

} // namespace PacketValues
