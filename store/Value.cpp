#include "store/Value.h"

#include <algorithm>
#include <string>

namespace {

using Int = TDecimal::Int;
using UInt = unsigned __int128;

constexpr int MaxDigits = 38;

constexpr Int Pow10(int n)
{
    Int r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// Every value FromString or Rescaled produces stays below this in magnitude.
constexpr Int Limit = Pow10(MaxDigits);

// Safe for the most negative value too.
UInt Magnitude(Int v)
{
    return v < 0 ? UInt(0) - UInt(v) : UInt(v);
}

} // namespace

std::optional<TDecimal> TDecimal::FromString(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    Int value = 0;
    int scale = 0;
    int significant = 0;
    bool point = false;
    bool anyDigit = false;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'.') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        anyDigit = true;
        if (point)
            ++scale;
        // Leading zeros of the integer part carry nothing; every fraction digit counts.
        if (point || value != 0 || c != u'0') {
            if (++significant > MaxDigits)
                return std::nullopt;
        }
        value = value * 10 + (c - u'0');
    }
    if (!anyDigit)
        return std::nullopt;
    return TDecimal(negative ? -value : value, scale);
}

QString TDecimal::ToString() const
{
    std::string digits;
    UInt m = Magnitude(FUnscaled);
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m != 0);
    std::reverse(digits.begin(), digits.end());
    if (FScale > 0) {
        const auto scale = static_cast<std::size_t>(FScale);
        if (digits.size() <= scale)
            digits.insert(0, scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - scale, 1, '.');
    } else if (FScale < 0) {
        digits.append(static_cast<std::size_t>(-FScale), '0');
    }
    if (FUnscaled < 0)
        digits.insert(0, 1, '-');
    return QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
}

std::optional<TDecimal> TDecimal::Rescaled(int scale) const
{
    if (FUnscaled == 0)
        return TDecimal(0, scale);
    const long long diff = static_cast<long long>(scale) - FScale;
    if (diff == 0)
        return *this;
    if (diff > 0) {
        if (diff > MaxDigits)
            return std::nullopt;
        const Int p = Pow10(static_cast<int>(diff));
        if (Magnitude(FUnscaled) > UInt((Limit - 1) / p))
            return std::nullopt;
        return TDecimal(FUnscaled * p, scale);
    }
    // Any non-zero 128-bit value has fewer than 40 digits, so it cannot be a
    // multiple of a larger power of ten.
    if (-diff > MaxDigits)
        return std::nullopt;
    const Int p = Pow10(static_cast<int>(-diff));
    if (FUnscaled % p != 0)
        return std::nullopt;
    return TDecimal(FUnscaled / p, scale);
}

int TDecimal::Digits() const
{
    int n = 1;
    for (UInt m = Magnitude(FUnscaled) / 10; m != 0; m /= 10)
        ++n;
    return n;
}

bool operator==(const TDecimal& a, const TDecimal& b)
{
    if (a.FScale == b.FScale)
        return a.FUnscaled == b.FUnscaled;
    const TDecimal& fine = a.FScale > b.FScale ? a : b;
    const TDecimal& coarse = a.FScale > b.FScale ? b : a;
    // Bring the finer one down: division cannot overflow.
    const long long diff = static_cast<long long>(fine.FScale) - coarse.FScale;
    if (diff > MaxDigits)
        return fine.FUnscaled == 0 && coarse.FUnscaled == 0;
    const Int p = Pow10(static_cast<int>(diff));
    return fine.FUnscaled % p == 0 && fine.FUnscaled / p == coarse.FUnscaled;
}
