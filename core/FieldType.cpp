/*
 * Checks the type table while compiling, looks up names and counts characters.
 */
#include "core/FieldType.h"

static_assert(FieldTypes[0].Type == ftUnknown, "FieldTypeInfo falls back on the first row");
static_assert([] {
    // ftFixedChar passes: it is held as ftString, which is held as itself.
    for (const TFieldTypeInfo& info : FieldTypes)
        if (int(info.Type) >= FieldTypeCodes || FindFieldType(info.HeldAs)->HeldAs != info.HeldAs)
            return false;
    return true;
}(), "codes fit FieldTypeCodes, and a type is held as a type held as itself");

QString FieldTypeName(TFieldType type)
{
    return QLatin1StringView(FieldTypeInfo(type).Name);
}

qsizetype CharCount(QStringView text)
{
    qsizetype n = 0;
    // A pair counts at its high half; a lone low surrogate adds nothing.
    for (const QChar c : text)
        if (!c.isLowSurrogate())
            ++n;
    return n;
}
