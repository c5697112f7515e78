#pragma once

#include <QString>

#include <array>
#include <cstdint>

// How values of a type are kept and checked: the store makes each type's
// rules from its class and the columns of the table below.
enum class TTypeClass : std::uint8_t {
    None,     // no values (ftUnknown)
    Text,     // a text of at most Size characters
    Memo,     // a text of any length
    Int16,
    UInt16,
    Int32,
    Float,    // a finite double
    Currency, // 64 bits of ten-thousandths
    Decimal,  // up to 32 digits at the field's scale
    Date,
    Time,
    DateTime,
};

// The one table of field types; every other list of them is made from it.
// The codes are part of the saved formats: never renumber.
//   X(enumerator, code, schema name, class, word in messages, default size,
//     largest size, the type a field of it holds)
#define STRUCTA_FIELD_TYPES(X)                                                                  \
    X(ftUnknown,     0, "UNKNOWN",    None,     "text",       0,  0, ftUnknown)                 \
    X(ftString,      1, "STRING",     Text,     "text",      20,  0, ftString)                  \
    X(ftSmallint,    2, "SMALLINT",   Int16,    "smallint",   0,  0, ftSmallint)                \
    X(ftInteger,     3, "INTEGER",    Int32,    "integer",    0,  0, ftInteger)                 \
    X(ftWord,        4, "WORD",       UInt16,   "word",       0,  0, ftWord)                    \
    X(ftFloat,       6, "FLOAT",      Float,    "float",      0,  0, ftFloat)                   \
    X(ftCurrency,    7, "CURRENCY",   Currency, "currency",   0,  0, ftCurrency)                \
    X(ftBCD,         8, "BCD",        Decimal,  "BCD",        4, 32, ftBCD)                     \
    X(ftDate,        9, "DATE",       Date,     "date",       0,  0, ftDate)                    \
    X(ftTime,       10, "TIME",       Time,     "time",       0,  0, ftTime)                    \
    X(ftDateTime,   11, "DATETIME",   DateTime, "date-time",  0,  0, ftDateTime)                \
    X(ftMemo,       16, "MEMO",       Memo,     "text",       0,  0, ftMemo)                    \
    X(ftFmtMemo,    18, "FMTMEMO",    Memo,     "text",       0,  0, ftFmtMemo)                 \
    X(ftFixedChar,  23, "FIXEDCHAR",  Text,     "text",      20,  0, ftString)                  \
    X(ftWideString, 24, "WIDESTRING", Text,     "text",       0,  0, ftWideString)              \
    X(ftFMTBcd,     37, "FMTBCD",     Decimal,  "FMTBCD",     0, 64, ftFMTBcd)

enum TFieldType : std::uint8_t {
#define STRUCTA_ENUMERATOR(type, code, ...) type = code,
    STRUCTA_FIELD_TYPES(STRUCTA_ENUMERATOR)
#undef STRUCTA_ENUMERATOR
};

struct TFieldTypeInfo
{
    TFieldType Type;
    const char* Name; // the upper-case schema name
    TTypeClass Class;
    const char* Word; // "'x' is not a valid <Word> value for field 'F'"
    int DefaultSize;  // the size a definition gets when given the type
    int MaxSize;      // decimals: the largest scale a definition may ask for
    TFieldType HeldAs; // the type of the field made of it (a fixed-length string is a string)
};

// Type codes are below this.
inline constexpr int FieldTypeCodes = 64;

inline constexpr std::array FieldTypes = {
#define STRUCTA_INFO(type, code, name, cls, word, defaultSize, maxSize, heldAs) \
    TFieldTypeInfo{type, name, TTypeClass::cls, word, defaultSize, maxSize, heldAs},
    STRUCTA_FIELD_TYPES(STRUCTA_INFO)
#undef STRUCTA_INFO
};

namespace FieldTypeDetail {
// The row of each code; FieldTypes.size() for a code that is no type.
inline constexpr std::array<std::uint8_t, FieldTypeCodes> Rows = [] {
    std::array<std::uint8_t, FieldTypeCodes> rows{};
    rows.fill(std::uint8_t(FieldTypes.size()));
    for (std::size_t i = 0; i < FieldTypes.size(); ++i)
        rows[FieldTypes[i].Type] = std::uint8_t(i);
    return rows;
}();
} // namespace FieldTypeDetail

// The table's row of a code; nullptr for a number that is no type.
constexpr const TFieldTypeInfo* FindFieldType(int code)
{
    if (code < 0 || code >= FieldTypeCodes)
        return nullptr;
    const std::size_t row = FieldTypeDetail::Rows[static_cast<std::size_t>(code)];
    return row < FieldTypes.size() ? &FieldTypes[row] : nullptr;
}

// The row of a type (ftUnknown's for a value outside the table).
constexpr const TFieldTypeInfo& FieldTypeInfo(TFieldType type)
{
    const TFieldTypeInfo* info = FindFieldType(type);
    return info ? *info : FieldTypes[0];
}

// True for the values listed above.
constexpr bool IsKnownFieldType(int value)
{
    return FindFieldType(value) != nullptr;
}

// True for the types an open field may have (none for ftUnknown or ftFixedChar).
constexpr bool IsHeldFieldType(int value)
{
    const TFieldTypeInfo* info = FindFieldType(value);
    return info && info->Class != TTypeClass::None && info->HeldAs == info->Type;
}

// The type's upper-case schema name ("STRING", "FMTBCD", ...); "UNKNOWN" for ftUnknown.
QString FieldTypeName(TFieldType type);

// Number of characters (code points) in a text: surrogate pairs count once.
qsizetype CharCount(QStringView text);
