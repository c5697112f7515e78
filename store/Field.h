#pragma once

#include "core/FieldType.h"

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
