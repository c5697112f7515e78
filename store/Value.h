#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

// An exact decimal number: Unscaled / 10^Scale, up to 38 significant digits.
// Never passes through binary floating point.
class TDecimal
{
public:
    using Int = __int128;

    TDecimal() = default;
    TDecimal(Int unscaled, int scale) : FUnscaled(unscaled), FScale(scale) {}

    Int Unscaled() const { return FUnscaled; }
    int Scale() const { return FScale; }

    // Parses "[+-]digits[.digits]" (a point, no exponent, no blanks, no group
    // separators; "5." and ".5" accepted). The scale is the number of digits
    // after the point. nullopt when malformed or beyond 38 digits.
    static std::optional<TDecimal> FromString(QStringView text);
    static std::optional<TDecimal> FromString(std::string_view text);
    // Canonical form: "-" when negative, integer digits (at least one), then
    // "." and exactly Scale() digits when Scale() > 0. E.g. "-0.50", "12".
    QString ToString() const;
    // The canonical form of unscaled / 10^scale (scale 0 or more) into `out`,
    // which has room for 42 bytes; returns the end.
    static char* Write(char* out, Int unscaled, int scale);
    // The length of what Write writes, without writing it.
    static int WrittenLength(Int unscaled, int scale);
    // The same value with the given scale; nullopt when digits would be lost.
    std::optional<TDecimal> Rescaled(int scale) const;
    // Number of digits of |Unscaled|, at least 1.
    int Digits() const;

    // Equal values compare equal whatever their scales.
    friend bool operator==(const TDecimal& a, const TDecimal& b);

private:
    Int FUnscaled = 0;
    int FScale = 0;
};

// A field value as it crosses the dataset's interface (rows are stored more
// compactly inside). Which alternative a field of each type class (TTypeClass,
// core/FieldType.h) uses:
//   null                   std::monostate (never an empty string)
//   the integer classes    std::int32_t
//   Float                  double (finite)
//   Currency               TDecimal, scale 4
//   Decimal                TDecimal, scale = the field's Size
//   Date                   QDate (years 1 to 9999)
//   Time                   QTime (millisecond resolution)
//   DateTime               QDateTime in Qt::UTC: a wall-clock value without a zone
//   Text, Memo             QString
using TValue = std::variant<std::monostate, std::int32_t, double, TDecimal, QDate, QTime, QDateTime, QString>;

inline bool IsNull(const TValue& v) { return std::holds_alternative<std::monostate>(v); }
