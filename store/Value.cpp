#include "store/Value.h"

#include <algorithm>
#include <bit>
#include <cstdint>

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

namespace {

char16_t Char(QChar c)
{
    return c.unicode();
}
char16_t Char(char c)
{
    return static_cast<unsigned char>(c);
}

// Digits from text[i] on into `value`, as long as they come; returns how many.
template <typename TView> int ReadDigits(TView text, std::size_t& i, std::uint64_t& value)
{
    const std::size_t n = static_cast<std::size_t>(text.size());
    const std::size_t start = i;
    for (; i < n; ++i) {
        const unsigned digit = unsigned(Char(text[i])) - u'0';
        if (digit > 9)
            break;
        value = value * 10 + digit;
    }
    return static_cast<int>(i - start);
}

template <typename TView> std::optional<TDecimal> ParseDecimal(TView text)
{
    std::size_t i = 0;
    const std::size_t n = static_cast<std::size_t>(text.size());
    bool negative = false;
    if (i < n && (Char(text[i]) == u'+' || Char(text[i]) == u'-')) {
        negative = Char(text[i]) == u'-';
        ++i;
    }
    // Most values have few digits: read in 64 bits, without counting the
    // significant ones (18 digits of any kind are far from the limit).
    {
        std::size_t j = i;
        std::uint64_t small = 0;
        const int whole = ReadDigits(text, j, small);
        int fraction = 0;
        if (j < n && Char(text[j]) == u'.') {
            ++j;
            fraction = ReadDigits(text, j, small);
        }
        if (j == n && whole + fraction <= 18) {
            if (whole + fraction == 0)
                return std::nullopt;
            const auto value = static_cast<Int>(small);
            return TDecimal(negative ? -value : value, fraction);
        }
        // Otherwise something other than a digit follows, or there are many
        // digits: read again, one at a time.
    }
    Int value = 0;
    int scale = 0;
    int significant = 0;
    bool point = false;
    bool anyDigit = false;
    for (; i < n; ++i) {
        const char16_t c = Char(text[i]);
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

} // namespace

std::optional<TDecimal> TDecimal::FromString(QStringView text)
{
    return ParseDecimal(text);
}

std::optional<TDecimal> TDecimal::FromString(std::string_view text)
{
    return ParseDecimal(text);
}

char* TDecimal::Write(char* out, Int unscaled, int scale)
{
    UInt magnitude = Magnitude(unscaled);
    char digits[40]; // least significant first
    int count = 0;
    // 128-bit division is slow: most values fit 64 bits.
    for (; magnitude > UINT64_MAX; magnitude /= 10)
        digits[count++] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    auto small = static_cast<std::uint64_t>(magnitude);
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(small % 10));
        small /= 10;
    } while (small != 0);
    if (unscaled < 0)
        *out++ = '-';
    if (count <= scale) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, scale - count, '0');
    }
    for (int i = count - 1; i >= 0; --i) {
        *out++ = digits[i];
        if (i == scale && scale > 0 && i != count)
            *out++ = '.';
    }
    return out;
}

namespace {

int DigitCount(UInt magnitude)
{
    int count = 1;
    for (; magnitude > UINT64_MAX; magnitude /= 10)
        ++count;
    static constexpr std::uint64_t Powers[] = {1ull,
                                               10ull,
                                               100ull,
                                               1000ull,
                                               10000ull,
                                               100000ull,
                                               1000000ull,
                                               10000000ull,
                                               100000000ull,
                                               1000000000ull,
                                               10000000000ull,
                                               100000000000ull,
                                               1000000000000ull,
                                               10000000000000ull,
                                               100000000000000ull,
                                               1000000000000000ull,
                                               10000000000000000ull,
                                               100000000000000000ull,
                                               1000000000000000000ull,
                                               10000000000000000000ull};
    // Without a loop: the bits tell the digits but for one, which a compare
    // settles (1233 / 4096 is just over log10(2)).
    // With a one bit more, zero counts as a digit and no power of ten changes sides.
    const auto small = static_cast<std::uint64_t>(magnitude) | 1;
    const int guess = (std::bit_width(small) * 1233) >> 12;
    return count - 1 + guess + (small >= Powers[guess] ? 1 : 0);
}

} // namespace

int TDecimal::WrittenLength(Int unscaled, int scale)
{
    const int digits = DigitCount(Magnitude(unscaled));
    const int sign = unscaled < 0 ? 1 : 0;
    if (digits <= scale)
        return sign + 2 + scale;
    return sign + digits + (scale > 0 ? 1 : 0);
}

QString TDecimal::ToString() const
{
    const int scale = std::max(FScale, 0);
    QByteArray text(scale + 44, Qt::Uninitialized);
    const char* end = Write(text.data(), FUnscaled, scale);
    text.truncate(end - text.constData());
    // A negative scale stands for trailing zeros.
    if (FScale < 0)
        text.append(-static_cast<qsizetype>(FScale), '0');
    return QString::fromLatin1(text);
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
    return DigitCount(Magnitude(FUnscaled));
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
