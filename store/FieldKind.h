#pragma once

#include "core/FieldType.h"
#include "store/Field.h"
#include "store/Value.h"

#include <QString>
#include <QStringView>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

// How the record store keeps a type's values; see TRecordStore.
enum class TStoredForm : std::uint8_t { Int32, Int64, Int128, Double, Text };

// One stored value of a fixed-size type: Int for the integer forms, Float for Double.
struct TStored
{
    TDecimal::Int Int = 0;
    double Float = 0;
};

// The binary packet's encodings of fixed-size values, little-endian.
enum class TBinaryCode : std::uint8_t {
    None,
    Int16,   // smallint
    UInt16,  // word
    Int32,   // integer
    Float,   // a finite IEEE double
    Date,    // i32 days since 0001-01-01 (day 0) to 9999-12-31
    Time,    // u32 milliseconds since midnight
    DateTime, // i64 milliseconds since 0001-01-01 began, to the end of 9999-12-31
    Decimal, // a length byte (1 to 16), then that many bytes of two's complement
};

// Each decodes one value into its stored form; false when the bytes hold no
// value of the type (Refusal tells what they hold). TRowAppender runs them.
namespace BinaryValue {
// The bytes of a value; 0 for decimals and texts, whose length comes first.
constexpr int Size(TBinaryCode code)
{
    switch (code) {
    case TBinaryCode::Int16:
    case TBinaryCode::UInt16:
        return 2;
    case TBinaryCode::Int32:
    case TBinaryCode::Date:
    case TBinaryCode::Time:
        return 4;
    case TBinaryCode::Float:
    case TBinaryCode::DateTime:
        return 8;
    case TBinaryCode::None:
    case TBinaryCode::Decimal:
        break;
    }
    return 0;
}
inline constexpr std::int64_t MSecsPerDay = 86'400'000;
// The julian day of day 0 and the number of the last day.
inline constexpr std::int64_t FirstJulianDay = 1'721'426;
inline constexpr std::int64_t LastDayNumber = 3'652'058;

inline std::int32_t Int16(const char* p) { return qFromLittleEndian<qint16>(p); }
inline std::int32_t UInt16(const char* p) { return qFromLittleEndian<quint16>(p); }
inline std::int32_t Int32(const char* p) { return qFromLittleEndian<qint32>(p); }
inline bool Float(const char* p, double& out)
{
    out = std::bit_cast<double>(qFromLittleEndian<quint64>(p));
    return std::isfinite(out);
}
inline bool Date(const char* p, std::int32_t& julianDay)
{
    const qint32 day = qFromLittleEndian<qint32>(p);
    julianDay = static_cast<std::int32_t>(day + FirstJulianDay);
    return day >= 0 && day <= LastDayNumber;
}
inline bool Time(const char* p, std::int32_t& msecs)
{
    const quint32 ms = qFromLittleEndian<quint32>(p);
    msecs = static_cast<std::int32_t>(ms);
    return ms < MSecsPerDay;
}
inline bool DateTime(const char* p, std::int64_t& msecs)
{
    const qint64 ms = qFromLittleEndian<qint64>(p);
    // Checked before the shift: a hostile count near the top would overflow it.
    if (ms < 0 || ms >= (LastDayNumber + 1) * MSecsPerDay)
        return false;
    msecs = ms + FirstJulianDay * MSecsPerDay;
    return true;
}
// `size` bytes, 1 to 16: copied into sixteen, then two loads and shifts (a
// loop over the bytes cost a tenth more of a binary load's instructions).
inline TDecimal::Int Decimal(const char* bytes, int size)
{
    unsigned char room[16] = {};
    std::memcpy(room, bytes, static_cast<std::size_t>(size));
    const auto low = qFromLittleEndian<quint64>(room);
    if (size <= 8) {
        const int drop = 64 - 8 * size;
        return static_cast<std::int64_t>(low << drop) >> drop;
    }
    const int drop = 128 - 8 * size;
    const std::int64_t high = static_cast<std::int64_t>(qFromLittleEndian<quint64>(room + 8) << drop) >> drop;
    return static_cast<TDecimal::Int>((static_cast<unsigned __int128>(static_cast<TDecimal::Int>(high)) << 64) | low);
}
// What bytes that decode to false hold, for the message.
const char* Refusal(TBinaryCode code);
} // namespace BinaryValue

// Whether a value fits a field.
enum class TFit : std::uint8_t { Fits, WrongKind, NotValid };

// Everything one field type means, in one place: the size rules, which values
// fit, their stored form, the canonical text (the grid's and the XML's) and
// the binary encoding. Field building, the record store, both packet forms and
// the grid all take a type's rules from here. Texts (strings and memos) are
// kept as UTF-8 and have no stored value of their own: the members about
// stored values are for the fixed-size types.
class TFieldKind
{
public:
    virtual ~TFieldKind() = default;

    TFieldType Type() const { return FType; }
    // The word messages use: "'x' is not a valid <Name> value for field 'F'".
    const QString& Name() const { return FName; }
    TStoredForm Form() const { return FForm; }
    bool IsText() const { return FForm == TStoredForm::Text; }
    // Shown right-aligned.
    bool IsNumeric() const { return FNumeric; }
    // The size a definition gets when given the type.
    int DefaultSize() const { return FDefaultSize; }

    // A definition's size rule (0 always passes and is not asked about).
    virtual bool SizeAccepted(int size) const = 0;
    // Completes a field the engine makes from a requested size (accepted or
    // not when it was set): its Size, Precision and fixed-length mark. Raises
    // EDatabaseError "Invalid field size" or EDBClient naming the field.
    virtual void Make(TField& field, int size) const = 0;
    // The width the grid gives its values, in characters.
    virtual int DisplayChars(const TField& field) const = 0;

    // Fixed-size types only, below.
    // The stored value of a text in the forms people type (the canonical one
    // among them); NotValid when it is none of them or out of range.
    TFit Parse(const TField& field, QStringView text, TStored& out) const;
    // The same for bytes (UTF-8 or Latin-1: all the forms are ASCII).
    virtual TFit Parse(const TField& field, std::string_view text, TStored& out) const = 0;
    // The stored value of a value (decimals rescaled to the field's scale).
    virtual TFit Store(const TField& field, const TValue& value, TStored& out) const = 0;
    virtual TValue Value(const TField& field, const TStored& stored) const = 0;
    // Whether a stored value read from outside (a packet) fits the field.
    virtual bool Fits(const TField& field, const TStored& stored) const = 0;
    // The canonical text; at most MaxText bytes. Returns its end.
    virtual char* Text(const TField& field, const TStored& stored, char* out) const = 0;
    static constexpr int MaxText = 64;
    // Every character the canonical text can hold, so that a search can pass
    // over a column that cannot hold what it looks for. Texts hold any: empty
    // for them, and for the unknown type, whose fields hold no value.
    virtual std::string_view TextAlphabet() const = 0;
    // The canonical text's length, without writing it where the kind can tell
    // (the table view measures whole columns before it writes them).
    virtual int TextLength(const TField& field, const TStored& stored) const;

    // The binary packet's bytes of a stored value, at most MaxBinary. Returns their end.
    virtual char* PutBinary(const TStored& stored, char* out) const = 0;
    static constexpr int MaxBinary = 17;
    // How the binary packet holds a value (None for texts); the store's
    // appender decodes it (TRowAppender::AppendBinary).
    virtual TBinaryCode BinaryCode() const = 0;

protected:
    TFieldKind(const TFieldTypeInfo& info, TStoredForm form, bool numeric)
        : FType(info.Type), FName(QLatin1StringView(info.Word)), FForm(form), FNumeric(numeric),
          FDefaultSize(info.DefaultSize)
    {
    }

private:
    TFieldType FType;
    QString FName;
    TStoredForm FForm;
    bool FNumeric;
    int FDefaultSize;
};

// The limits of a text, whichever way it comes in (a value read through
// TRowAppender, an edit): at most the field's size in characters (a memo has
// no such limit), and at most MaxTextBytes bytes of UTF-8, as a column keeps
// a text's length in 32 bits.
constexpr std::uint64_t MaxTextBytes = std::numeric_limits<std::uint32_t>::max();
enum class TTextFit : std::uint8_t { Fits, TooLong, TooManyBytes };
// The most characters a field's text holds; SIZE_MAX: no limit.
inline std::size_t MaxTextChars(const TField& field)
{
    return field.IsMemo() ? SIZE_MAX : static_cast<std::size_t>(std::max(field.Size, 0));
}
[[gnu::always_inline]] inline TTextFit FitText(std::size_t maxChars, std::uint64_t chars, std::uint64_t bytes)
{
    if (chars > maxChars)
        return TTextFit::TooLong;
    if (bytes > MaxTextBytes)
        return TTextFit::TooManyBytes;
    return TTextFit::Fits;
}

// The kind of a type; nullptr for a number that is no type.
const TFieldKind* FindFieldKind(int type);
// The kind of a field's or definition's type (ftUnknown has one that fits nothing).
const TFieldKind& FieldKind(TFieldType type);

// The canonical texts the kinds write, for values of any range (messages name
// values that do not fit too). Each returns the end of what it wrote.
char* DateText(char* out, int year, int month, int day); // "YYYY-MM-DD" (the year as printf's %04d)
char* TimeText(char* out, int msecs);                    // "HH:MM:SS" and ".zzz" when not 0

// Converts a typed text into the field's value (empty text gives null).
// Raises EConvertError naming value and field when the text does not fit, e.g.
// "'%s' is not a valid integer value for field '%s'".
// Forms accepted: integers in decimal; floats with a point and optional
// exponent; decimals with a point and at most Scale() fraction digits; dates
// "YYYY-MM-DD"; times "HH:MM[:SS[.zzz]]"; date-times the two joined by "T" or
// one blank. String values longer than Size characters are refused.
TValue ParseFieldText(const TField& field, const QString& text);

// The canonical, locale-free text of a value (empty for null): integers in
// decimal; floats shortest round-trip ("0.1", "1e+300"); decimals with exactly
// Scale() fraction digits; dates "YYYY-MM-DD"; times "HH:MM:SS" plus ".zzz"
// when the milliseconds are not zero; date-times "YYYY-MM-DDTHH:MM:SS[.zzz]".
// ParseFieldText(f, FormatFieldValue(f, v)) == v for every valid v.
QString FormatFieldValue(const TField& field, const TValue& value);

// Checks a value against the field (alternative, range, length, scale) and
// returns it normalised (decimals rescaled to the field's scale). Raises
// EDatabaseError naming field and reason when it does not fit.
TValue CheckFieldValue(const TField& field, const TValue& value);

// The words of a refusal, for CheckFieldValue, ParseFieldText and the
// appender's refusals (RefusalText) alike.
QString NotValidText(const TField& field, const QString& text); // "'x' is not a valid <Name> value for field 'F'"
QString TooLongText(const TField& field, const QString& text);  // "'x' is too long for field 'F' (at most N characters)"
QString TooManyBytesText(std::uint64_t bytes);                   // "A text of N bytes is too long to store"
