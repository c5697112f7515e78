#pragma once

#include "query/Progress.h"
#include "store/Field.h"
#include "store/FieldKind.h"

#include <QString>
#include <QStringView>

#include <vector>

class QCollator;
class TRecordStore;

enum class TConditionOp : std::uint8_t {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    Contains,
    IsNull,
    IsNotNull,
    In,  // one Equal part for each value
    And, // every part
    Or,  // any part
    Not, // its one part does not hold (a null in a comparison neither holds nor fails)
};

// A condition that cannot be read or does not fit the fields. Column is the
// field the condition names as it was written (empty when it names none) and
// Word the word that is wrong; the message names both.
class EConditionError : public EConvertError
{
public:
    enum class TProblem : std::uint8_t {
        Empty,
        UnknownColumn,
        MissingOperator,
        UnknownOperator,
        MissingValue,
        InvalidValue,
        ExtraWord,
        UnclosedQuote,
        MissingCondition,    // nothing after and, or, not or an opening parenthesis
        UnclosedParenthesis, // an opening parenthesis without its closing one, or the other way round
    };

    EConditionError(TProblem problem, QString column, QString word, const QString& message)
        : EConvertError(message), FProblem(problem), FColumn(std::move(column)), FWord(std::move(word))
    {
    }
    TProblem Problem() const { return FProblem; }
    const QString& Column() const { return FColumn; }
    const QString& Word() const { return FWord; }

private:
    TProblem FProblem;
    QString FColumn;
    QString FWord;
};

// A condition on the fields: a comparison of one field, or conditions
// combined by and, or, not.
struct TCondition
{
    TConditionOp Op = TConditionOp::IsNull;
    int Field = -1;
    QString Text; // the value as written, without its quotes
    // Fixed-size fields and a comparison: the value in the field's stored
    // unit (a decimal at the field's scale, a date's day), by the field's
    // kind and not its width or scale; rounded down when it lies between
    // two values the field can hold, which Exact then tells.
    TStored Value;
    bool Exact = true;
    std::vector<TCondition> Parts; // And, Or, Not, In
};

// Reads a condition of --where:
//   condition  := or-list;  or-list := and-list (or and-list)*;  and-list := unary (and unary)*
//   unary      := not unary | ( condition ) | FIELD OP VALUE | FIELD contains VALUE
//               | FIELD [not] in (VALUE, VALUE, ...) | FIELD is [not] null
// with OP one of = != < <= > >=; the words any case. A field's name is in
// double quotes when it holds blanks or operator characters. A value is in
// the field's canonical text, compared by the field's kind: any decimal with
// any decimal field (wind > 3.25 on a scale of 1), a year or a year and month
// alone as their first day and a date-time with a date (Born >= 2015,
// Born > 2012-01-01T12:00:00). Unquoted, a value runs to the end, to a
// closing parenthesis or to an `and` or `or` between blanks; double quotes
// keep blanks at its ends, those words, or an empty text (a doubled quote
// stands for a quote). Raises EConditionError.
TCondition ParseCondition(QStringView text, const std::vector<TField>& fields);

// Reads a filter entry of the window, which stands under the column of field
// `field` and leaves the field out: a text to look for (a value to equal, in
// a field that is no text), OP VALUE, in (VALUE, ...), null, not null, all
// combined as in ParseCondition. Raises EConditionError.
TCondition ParseEntry(QStringView text, int field, const std::vector<TField>& fields);
// What an entry holds, in the words of the entry's tip and its messages.
QString EntryForms();

// The rows of `rows`, in their order, that meet every condition. A null meets
// no comparison, and neither its negation ("not x > 3" leaves nulls out, as
// SQL does); is null is for them. An empty text is not null. Texts compare by
// the collator for < <= > >= and exactly for = and !=; contains looks for the
// value in the canonical text without regard to case.
TRowIndex FilterRows(const TRecordStore& store, const std::vector<TField>& fields,
                     const std::vector<TCondition>& conditions, TRowIndex rows, const QCollator& collator,
                     TQueryProgress* progress = nullptr);
