#include "schema/FieldConv.h"

#include <algorithm>
#include <array>

namespace {

struct TTypeNameEntry
{
    QLatin1StringView Name;
    TFieldType Result;
};

// Positions matter: on several matches within a table the later position wins.
constexpr std::array<TTypeNameEntry, 7> NumericTypeNames{{
    {QLatin1StringView("SMALLINT"), ftSmallint},
    {QLatin1StringView("INTEGER"), ftInteger},
    {QLatin1StringView("WORD"), ftWord},
    {QLatin1StringView("FLOAT"), ftFloat},
    {QLatin1StringView("CURRENCY"), ftCurrency},
    {QLatin1StringView("BCD"), ftBCD},
    {QLatin1StringView("FMTBCD"), ftFMTBcd},
}};

constexpr std::array<TTypeNameEntry, 5> StringTypeNames{{
    {QLatin1StringView("STRING"), ftString},
    {QLatin1StringView("WIDESTRING"), ftWideString},
    {QLatin1StringView("FIXEDCHAR"), ftFixedChar},
    {QLatin1StringView("MEMO"), ftMemo},
    {QLatin1StringView("FMTMEMO"), ftFmtMemo},
}};

constexpr std::array<TTypeNameEntry, 3> DateTypeNames{{
    {QLatin1StringView("DATE"), ftDate},
    {QLatin1StringView("TIME"), ftTime},
    {QLatin1StringView("DATETIME"), ftDateTime},
}};

// Every position is tried, with no early exit, so FMTBCD beats BCD and
// DATETIME beats both DATE and TIME.
template <std::size_t N> TFieldType MatchTable(const QString& s, const std::array<TTypeNameEntry, N>& table)
{
    TFieldType result = ftUnknown;
    for (const TTypeNameEntry& entry : table) {
        if (s.contains(entry.Name))
            result = entry.Result;
    }
    return result;
}

// Only a to z: a Unicode upper-casing would turn, say, a dotless i into I and
// recognise names the tables do not hold.
// A text without a small letter is shared, not copied.
QString AsciiUpper(const QString& s)
{
    const auto isSmall = [](QChar c) { return c >= u'a' && c <= u'z'; };
    const auto first = std::find_if(s.cbegin(), s.cend(), isSmall);
    if (first == s.cend())
        return s;
    QString upper = s;
    for (auto c = upper.begin() + (first - s.cbegin()); c != upper.end(); ++c) {
        if (isSmall(*c))
            *c = QChar(c->unicode() - (u'a' - u'A'));
    }
    return upper;
}

} // namespace

void TFieldConversion::SetTypeName(const QString& name)
{
    FTypeName = name;
    Recognize();
}

void TFieldConversion::Recognize()
{
    Convert(AsciiUpper(FTypeName));
}

void TFieldConversion::Convert(const QString& upperName)
{
    MatchNumericType(upperName);
    if (FFieldType == ftUnknown)
        MatchStringType(upperName);
}

void TFieldConversion::MatchNumericType(const QString& s)
{
    FFieldType = MatchTable(s, NumericTypeNames);
}

void TFieldConversion::MatchStringType(const QString& s)
{
    FFieldType = MatchTable(s, StringTypeNames);
}

void TFieldConversion::MatchDateType(const QString& s)
{
    FFieldType = MatchTable(s, DateTypeNames);
}

void TExtendedFieldConversion::Convert(const QString& upperName)
{
    TFieldConversion::Convert(upperName);
    if (FieldType() == ftUnknown)
        MatchDateType(upperName);
}
