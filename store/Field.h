#pragma once

#include "core/FieldType.h"

#include <QString>

#include <vector>

// A field of an open dataset: one column, as the engine built it.
struct TField
{
    QString FieldName;
    TFieldType DataType = ftUnknown; // never ftFixedChar or ftUnknown: see FixedChar
    int Size = 0;      // string types: length in characters; BCD types: scale; memos: declared size; else 0
    int Precision = 0; // BCD types: 32; else 0
    bool FixedChar = false; // a string of fixed length
    int Index = 0;

    TTypeClass Class() const { return FieldTypeInfo(DataType).Class; }
    bool IsStringType() const { return Class() == TTypeClass::Text && FieldTypeInfo(DataType).HeldAs == DataType; }
    bool IsMemo() const { return Class() == TTypeClass::Memo; }
    bool IsDecimal() const { return Class() == TTypeClass::Currency || Class() == TTypeClass::Decimal; }
    // Digits after the point of a decimal field (4 for currency).
    int Scale() const { return Class() == TTypeClass::Currency ? 4 : Size; }
};

// Whether two field names name the same field: without regard to case.
inline bool SameFieldName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The position of the field named `name` (SameFieldName); -1 when none is.
inline int FieldIndexOf(const std::vector<TField>& fields, const QString& name)
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (SameFieldName(fields[i].FieldName, name))
            return static_cast<int>(i);
    return -1;
}
