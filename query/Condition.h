#pragma once

#include "query/Progress.h"
#include "store/Field.h"
#include "store/FieldKind.h"

#include <QString>
#include <QStringView>

#include <vector>

class QCollator;
class TRecordStore;

enum class TConditionOp : std::uint8_t { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Contains, IsNull, IsNotNull };

// A condition that cannot be read or does not fit the fields. Column is the
// field the condition names as it was written (empty when it names none) and
// Word the word that is wrong; the message names both.
class EConditionError : public EConvertError
{
public:
    enum class TProblem : std::uint8_t { Empty, UnknownColumn, MissingOperator, UnknownOperator, MissingValue, InvalidValue, ExtraWord, UnclosedQuote };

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

// One condition on one field, read from "FIELD OP VALUE", "FIELD is null" or
// "FIELD is not null".
struct TCondition
{
    int Field = -1;
    TConditionOp Op = TConditionOp::IsNull;
    QString Text;  // the value as written, without its quotes
    TStored Value; // fixed-size fields and an operator other than contains: the value to compare with
};

// Reads a condition: the field's name (in double quotes when it holds blanks
// or operator characters; case does not matter), an operator (= != < <= > >=
// contains, is null, is not null; blanks around it optional) and the value in
// the field's canonical text, the rest of the condition, in double quotes to
// keep blanks at its ends or to give an empty text (a doubled quote stands for
// a quote). Raises EConditionError.
TCondition ParseCondition(QStringView text, const std::vector<TField>& fields);

// The rows of `rows`, in their order, that meet every condition. A null meets
// only "is null"; an empty text is not null. Texts compare by the collator for
// < <= > >= and exactly for = and !=; contains looks for the value in the
// canonical text without regard to case.
TRowIndex FilterRows(const TRecordStore& store, const std::vector<TField>& fields,
                     const std::vector<TCondition>& conditions, TRowIndex rows, const QCollator& collator,
                     TQueryProgress* progress = nullptr);
