#pragma once

#include "core/FieldType.h"
#include "store/Field.h"
#include "store/Value.h"

#include <QString>
#include <QStringView>
#include <cstdint>

// How the record store keeps a type's values; see TRecordStore.
enum class TStoredForm : std::uint8_t { Int32, Int64, Int128, Double, Text };

// One stored value of a fixed-size type: Int for the integer forms, Float for Double.
struct TStored
{
    TDecimal::Int Int = 0;
    double Float = 0;
};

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
    virtual TFit Parse(const TField& field, QStringView text, TStored& out) const = 0;
    // The stored value of a value (decimals rescaled to the field's scale).
    virtual TFit Store(const TField& field, const TValue& value, TStored& out) const = 0;
    virtual TValue Value(const TField& field, const TStored& stored) const = 0;
    // Whether a stored value read from outside (a packet) fits the field.
    virtual bool Fits(const TField& field, const TStored& stored) const = 0;
    // The canonical text; at most MaxText bytes. Returns its end.
    virtual char* Text(const TField& field, const TStored& stored, char* out) const = 0;
    static constexpr int MaxText = 64;

    // The binary packet's bytes of a stored value, at most MaxBinary. Returns their end.
    virtual char* PutBinary(const TStored& stored, char* out) const = 0;
    static constexpr int MaxBinary = 17;
    // Bytes of a binary value; 0 when a length byte comes first (1 to 16 bytes follow).
    virtual int BinarySize() const = 0;
    // The stored value of binary bytes; nullptr when fine, else what the
    // bytes hold that no value of the type is ("a date out of range").
    virtual const char* GetBinary(const char* bytes, int size, TStored& out) const = 0;

protected:
    TFieldKind(TFieldType type, QString name, TStoredForm form, bool numeric, int defaultSize)
        : FType(type), FName(std::move(name)), FForm(form), FNumeric(numeric), FDefaultSize(defaultSize)
    {
    }

private:
    TFieldType FType;
    QString FName;
    TStoredForm FForm;
    bool FNumeric;
    int FDefaultSize;
};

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
