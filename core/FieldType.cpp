#include "core/FieldType.h"

bool IsKnownFieldType(int value)
{
    switch (value) {
    case ftUnknown:
    case ftString:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftMemo:
    case ftFmtMemo:
    case ftFixedChar:
    case ftWideString:
    case ftFMTBcd:
        return true;
    default:
        return false;
    }
}

QString FieldTypeName(TFieldType type)
{
    switch (type) {
    case ftString: return QStringLiteral("STRING");
    case ftSmallint: return QStringLiteral("SMALLINT");
    case ftInteger: return QStringLiteral("INTEGER");
    case ftWord: return QStringLiteral("WORD");
    case ftFloat: return QStringLiteral("FLOAT");
    case ftCurrency: return QStringLiteral("CURRENCY");
    case ftBCD: return QStringLiteral("BCD");
    case ftDate: return QStringLiteral("DATE");
    case ftTime: return QStringLiteral("TIME");
    case ftDateTime: return QStringLiteral("DATETIME");
    case ftMemo: return QStringLiteral("MEMO");
    case ftFmtMemo: return QStringLiteral("FMTMEMO");
    case ftFixedChar: return QStringLiteral("FIXEDCHAR");
    case ftWideString: return QStringLiteral("WIDESTRING");
    case ftFMTBcd: return QStringLiteral("FMTBCD");
    case ftUnknown: break;
    }
    return QStringLiteral("UNKNOWN");
}

qsizetype CharCount(QStringView text)
{
    qsizetype n = 0;
    for (const QChar c : text)
        if (!c.isLowSurrogate())
            ++n;
    return n;
}
