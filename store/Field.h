#pragma once

#include "core/FieldType.h"
#include "store/Value.h"

#include <QString>

// A field of an open dataset: one column, as the engine built it.
struct TField
{
    QString FieldName;
    TFieldType DataType = ftUnknown; // never ftFixedChar or ftUnknown: see FixedChar
    int Size = 0;      // string types: length in characters; BCD types: scale; memos: declared size; else 0
    int Precision = 0; // BCD types: 32; else 0
    bool FixedChar = false; // a string of fixed length
    int Index = 0;

    bool IsStringType() const { return DataType == ftString || DataType == ftWideString; }
    bool IsMemo() const { return DataType == ftMemo || DataType == ftFmtMemo; }
    bool IsDecimal() const { return DataType == ftCurrency || DataType == ftBCD || DataType == ftFMTBcd; }
    // Digits after the point of a decimal field (4 for currency).
    int Scale() const { return DataType == ftCurrency ? 4 : Size; }
};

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
