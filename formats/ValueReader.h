#pragma once

#include "formats/CsvDialect.h"
#include "store/Field.h"
#include "store/FieldKind.h"
#include "store/RowAppender.h"
#include "store/Utf8.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TClientDataSet;

// The reading rules of every reader of rows from outside (a CSV file, a
// SQLite table), so that a value reads alike whichever way it comes: which
// column feeds which field, which values are null, how the dialect's forms
// become the kinds' texts, and the words of a value refused.

// The dataset's fields, in order, as a reader's TPacketRows takes them.
std::vector<TField> FieldsOf(const TClientDataSet& dataSet);

// A column a header names that feeds no field.
struct TColumnProblem
{
    std::size_t Column = 0;    // 0-based
    QString Name;
    // It names a field an earlier column feeds (the one at RepeatOf); else no field has its name.
    bool Repeats = false;
    std::size_t RepeatOf = 0;
};

struct TColumnMatch
{
    std::vector<int> Fields; // each column's field; -1 for a column reported or skipped
    std::vector<TColumnProblem> Problems;
};

// Matches a header's column names to the dataset's fields: by name without
// regard to case, or else by the name DraftFieldNames makes of the column
// (so "Unit Price" feeds field Unit_Price, as infer drafts it). With
// `skipUnknown` a column that names no field is skipped rather than a problem.
TColumnMatch MatchColumns(const std::vector<QString>& names, const TClientDataSet& dataSet, bool skipUnknown);
// "unknown column 'x' (column 3): no field has this name".
QString ColumnProblemText(const TColumnProblem& problem);

// A value as a message shows it: its first `chars` characters only, an
// ellipsis after them when there are more, a zero character as \0.
QString ShownValue(std::string_view utf8, std::size_t chars);
// Characters of a value a message shows at most (of a text too long, one
// more than its field holds).
constexpr std::size_t ShownChars = 64;

// Why a value was not taken.
struct TValueMiss
{
    enum TKind : std::uint8_t {
        NotUtf8,   // a text that is no UTF-8
        NotInForm, // the dialect's form does not read it (a date not in --date-format)
        Refused,   // the field refuses it (Refusal says how)
    };
    TKind Kind = Refused;
    TRefusal Refusal;
};

// Values written as text going into the fields of a new store through its
// row appender, as the dialect reads them.
class TValueReader
{
public:
    // One field's way in.
    struct TPlan
    {
        const TField* Field = nullptr;
        bool Text = false;   // a text field: the value as it is
        bool Turned = false; // the dialect turns its values (DialectValue)
    };

    // `fields` are the appender's, and must outlive the reader, as must the dialect.
    TValueReader(const std::vector<TField>& fields, const TCsvDialect& dialect);

    const TPlan& Plan(int field) const { return FPlans[std::size_t(field)]; }
    const std::vector<TPlan>& Plans() const { return FPlans; }
    const TCsvDialect& Dialect() const { return FDialect; }

    // An empty value in a field that is no text, and the dialect's null text
    // in any field, read as null.
    bool IsNull(const TPlan& plan, std::string_view value) const
    {
        return (value.empty() && !plan.Text) || (FNull && value == *FNull);
    }

    // Appends the value (not null) to its field, or with `keep` false only
    // checks it; what went wrong, if anything. `turn` false: a value the
    // reader made itself (a number's text), which the dialect does not turn.
    [[gnu::always_inline]] std::optional<TValueMiss> Put(TRowAppender& to, const TPlan& plan, std::string_view value,
                                                         bool keep, bool turn = true)
    {
        const int f = plan.Field->Index;
        std::optional<TRefusal> refusal;
        if (plan.Text) {
            std::size_t chars = 0;
            if (!Utf8::Check(value.data(), value.size(), chars)) [[unlikely]]
                return TValueMiss{TValueMiss::NotUtf8, {}};
            const QByteArrayView utf8(value.data(), qsizetype(value.size()));
            refusal = keep ? to.AppendText(f, utf8, chars) : to.CheckText(f, utf8, chars);
        } else {
            std::optional<std::string_view> text = value;
            if (plan.Turned && turn)
                text = DialectValue(FDialect, plan.Field->Class(), value, FTurned);
            if (!text) [[unlikely]]
                return TValueMiss{TValueMiss::NotInForm, {}};
            refusal = keep ? to.AppendTyped(f, *text) : to.CheckTyped(f, *text);
        }
        if (refusal) [[unlikely]]
            return TValueMiss{TValueMiss::Refused, *refusal};
        return std::nullopt;
    }

    // The words for a value not taken, saying what was expected:
    // "'1.234' is not a valid BCD value for field 'Price': scale 2 allows two decimal places".
    QString Words(const TValueMiss& miss, const TField& field, std::string_view value) const;

private:
    const TCsvDialect& FDialect;
    std::vector<TPlan> FPlans;
    std::optional<std::string> FNull; // the dialect's null text
    std::string FTurned;              // a value the dialect turned
};
