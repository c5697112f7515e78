#pragma once

#include <QString>

#include <cstdint>

// Field data types. The numbers are part of the saved formats: never renumber.
enum TFieldType : std::uint8_t {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftMemo = 16,
    ftFmtMemo = 18,
    ftFixedChar = 23,
    ftWideString = 24,
    ftFMTBcd = 37,
};

// True for the values listed above.
bool IsKnownFieldType(int value);

// The type's upper-case schema name ("STRING", "FMTBCD", ...); "UNKNOWN" for ftUnknown.
QString FieldTypeName(TFieldType type);

// Number of characters (code points) in a text: surrogate pairs count once.
qsizetype CharCount(QStringView text);
