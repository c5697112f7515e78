/*
 * Turns typed filter text into a tree of conditions and picks the rows of a store that meet it.
 * Parsing is a recursive descent over one cursor, with "or" read above "and", and "and" above
 * "not" and parentheses; a comparison value is checked and converted to the field's stored unit as
 * it is read, and refused text is thrown as EConditionError. Evaluation walks the tree over the
 * whole store, a column at a time, and keeps two bit sets for a node: the rows where it holds and
 * those where it fails. The caller's row list is then thinned by the bits of the top node, in its
 * own order.
 */
#include "query/Condition.h"

#include "query/TextMatch.h"
#include "store/Columns.h"
#include "store/RecordStore.h"

#include <QCollator>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>

namespace {

using TProblem = EConditionError::TProblem;

bool IsBlank(QChar c)
{
    return c.isSpace();
}

// '!' counts although it is no operator alone: Symbol() collects the whole run of these characters
// and then refuses one that is not in its table.
bool IsOperatorChar(QChar c)
{
    return c == u'<' || c == u'>' || c == u'=' || c == u'!';
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

const QString WhereOperators = QStringLiteral("use =, !=, <, <=, >, >=, contains, in (...), is null or is not null");

// A date field and a date-time field, to read values through their kinds.
const TField& CalendarField(TFieldType type)
{
    // The two fields are built once and live as long as the program, so the returned reference
    // stays valid. A type other than ftDate gets the date-time field.
    static const auto make = [](TFieldType t) {
        TField f;
        f.FieldName = QStringLiteral("value");
        f.DataType = t;
        return f;
    };
    static const TField date = make(ftDate), dateTime = make(ftDateTime);
    return type == ftDate ? date : dateTime;
}

// A value of the form YYYY or YYYY-MM: its first day, as YYYY-MM-DD.
QString FirstDay(QStringView text)
{
    // text[i] is read without a range check, so the callers below compare the size first and rely
    // on && to stop there.
    const auto digits = [&](qsizetype from, qsizetype count) {
        for (qsizetype i = from; i < from + count; ++i)
            if (!IsDigit(text[i]))
                return false;
        return true;
    };
    if (text.size() == 4 && digits(0, 4))
        return text.toString() + QStringLiteral("-01-01");
    // The month is checked for digits only: "2024-13" becomes "2024-13-01" and is left for the
    // date kind's Parse to judge. A text of neither form gives an empty string, which ReadDay
    // takes as "parse the text as it stands".
    if (text.size() == 7 && digits(0, 4) && text[4] == u'-' && digits(5, 2))
        return text.toString() + QStringLiteral("-01");
    return {};
}

// A point in time as the day it falls on (rounded down) and whether it is
// that day's start: from a year, a year and month, a date or a date-time.
bool ReadDay(QStringView text, std::int64_t& day, std::int64_t& msecs)
{
    // The date reading is tried first, so "2024", "2024-03" and "2024-03-05" all end here with
    // msecs at the start of the day; only what is no date is tried as a date-time. When both fail,
    // day and msecs are left as they were.
    const QString first = FirstDay(text);
    TStored stored;
    if (FieldKind(ftDate).Parse(CalendarField(ftDate), first.isEmpty() ? text : QStringView(first), stored) == TFit::Fits) {
        day = std::int64_t(stored.Int);
        msecs = day * BinaryValue::MSecsPerDay;
        return true;
    }
    if (FieldKind(ftDateTime).Parse(CalendarField(ftDateTime), text, stored) == TFit::Fits) {
        msecs = std::int64_t(stored.Int);
        // Integer division drops the fraction toward zero, which is rounding down only for values
        // that are not negative.
        day = msecs / BinaryValue::MSecsPerDay; // stored date-times are never negative
        return true;
    }
    return false;
}

// Beyond every value a decimal field can hold: clamped values keep their order.
const TDecimal::Int DecimalBeyond = [] {
    TDecimal::Int r = 1;
    for (int i = 0; i < 33; ++i)
        r *= 10;
    return r;
}();

TDecimal::Int Pow10(int n)
{
    // An n of 0 gives 1, so a value already at the wanted scale passes through AtScale unchanged.
    // Overflow is not checked here.
    TDecimal::Int r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// A decimal at `scale`, rounded down; false in `exact` when digits were dropped.
TDecimal::Int AtScale(const TDecimal& value, int scale, bool& exact)
{
    const TDecimal::Int u = value.Unscaled();
    exact = true;
    // The value has as many decimals as the field or more, so digits may have to go. At scale 2,
    // 1.239 is 1239 at scale 3, divided by 10: 123, not exact.
    if (value.Scale() >= scale) {
        const TDecimal::Int d = Pow10(value.Scale() - scale);
        TDecimal::Int q = u / d;
        if (u % d != 0) {
            exact = false;
            // Division rounds toward zero, so a negative value with a remainder goes one lower:
            // -2.5 at scale 0 gives -2, then -3. MarkFixed counts on the result being the stored
            // value just below.
            if (u < 0)
                --q;
        }
        return q;
    }
    const TDecimal::Int m = Pow10(scale - value.Scale());
    // The limit is divided before u is multiplied, so the product below cannot pass 10 to the 33rd
    // and overflow. A clamped value still counts as exact, since it lies beyond the stored values
    // on the right side.
    if (u > DecimalBeyond / m)
        return DecimalBeyond;
    if (u < -DecimalBeyond / m)
        return -DecimalBeyond;
    return u * m;
}

// The value of a comparison in the field's stored unit, by the field's kind;
// false when the text is no value of the kind.
bool KindValue(const TField& field, QStringView text, TStored& out, bool& exact)
{
    const TFieldKind& kind = FieldKind(field.DataType);
    // Set first because most kinds leave it alone; AtScale and the date branch alone can turn it
    // false.
    exact = true;
    switch (field.Class()) {
    case TTypeClass::Int16:
    case TTypeClass::UInt16:
    case TTypeClass::Int32:
    case TTypeClass::Currency:
    case TTypeClass::Decimal: {
        // Whole-number fields are read as decimals too, so "2.5" or a number beyond the field's
        // range is a usable bound, not an error. With scale 0, 2.5 becomes 2 with exact false, and
        // "< 2.5" can still find the 2.
        const std::optional<TDecimal> value = TDecimal::FromString(text);
        if (!value)
            return false;
        out.Int = AtScale(*value, field.IsDecimal() ? field.Scale() : 0, exact);
        return true;
    }
    case TTypeClass::Date:
    case TTypeClass::DateTime: {
        std::int64_t day = 0, msecs = 0;
        if (!ReadDay(text, day, msecs))
            return false;
        // A date field compared with a time inside a day gets the day and exact false. "<
        // 2024-03-05 12:00" then matches March 5 itself, because that day starts before noon.
        if (field.Class() == TTypeClass::Date) {
            out.Int = day;
            exact = msecs == day * BinaryValue::MSecsPerDay;
        } else {
            // A date-time field takes the point itself, so "2024-03" means the first instant of
            // March 1, not the whole month: "=" finds just that instant.
            out.Int = msecs;
        }
        return true;
    }
    case TTypeClass::Float:
    case TTypeClass::Time:
        return kind.Parse(field, text, out) == TFit::Fits;
    case TTypeClass::None:
    case TTypeClass::Text:
    case TTypeClass::Memo:
        break;
    }
    return false;
}

// Reads a condition from left to right; a filter entry when `entryField` is a field.
class TReader
{
public:
    // The reader keeps a view of the text and a reference to the fields, so both must outlive it.
    // It is good for one Read(), as the cursor is not set back. An entry knows its field from the
    // start, so even its first message can name it.
    TReader(QStringView text, const std::vector<TField>& fields, int entryField = -1)
        : FText(text), FFields(fields), FEntryField(entryField), FField(entryField)
    {
        if (entryField >= 0)
            FColumn = fields.at(std::size_t(entryField)).FieldName;
    }

    TCondition Read()
    {
        SkipBlanks();
        if (AtEnd())
            throw EConditionError(TProblem::Empty, {}, {},
                                  Entry() ? QStringLiteral("The entry is empty") : QStringLiteral("The condition is empty"));
        TCondition c = ReadOr();
        SkipBlanks();
        // ReadOr stops at the first thing it cannot join to what it has read. Whatever is left is
        // an error, so a condition is not quietly cut short: in "A is null B" the extra word is B.
        if (!AtEnd()) {
            if (FText.at(FAt) == u')')
                throw EConditionError(TProblem::UnclosedParenthesis, FColumn, QStringLiteral(")"),
                                      QStringLiteral("A ')' closes no '('") + OnField());
            const QString extra = Word(false);
            throw EConditionError(TProblem::ExtraWord, FColumn, extra,
                                  FColumn.isEmpty()
                                      ? QStringLiteral("Unexpected '%1' at the end of the condition").arg(extra)
                                      : QStringLiteral("Unexpected '%1' at the end of the condition on field '%2'")
                                            .arg(extra, FColumn));
        }
        return c;
    }

private:
    bool Entry() const { return FEntryField >= 0; }
    bool AtEnd() const { return FAt >= FText.size(); }
    void SkipBlanks()
    {
        while (!AtEnd() && IsBlank(FText.at(FAt)))
            ++FAt;
    }
    // " (field 'F')" once a field is known.
    QString OnField() const
    {
        return FColumn.isEmpty() ? QString() : QStringLiteral(" (field '%1')").arg(FColumn);
    }
    // A run of characters up to a blank (or an operator character or a parenthesis).
    QString Word(bool stopAtOperator)
    {
        // With stopAtOperator, "Qty>=5" needs no blanks: the word ends after Qty and Symbol()
        // takes over at ">". Without it the run goes on to the next blank. The result may be
        // empty.
        const qsizetype start = FAt;
        while (!AtEnd() && !IsBlank(FText.at(FAt)) &&
               !(stopAtOperator && (IsOperatorChar(FText.at(FAt)) || FText.at(FAt) == u'(' || FText.at(FAt) == u')')))
            ++FAt;
        return FText.mid(start, FAt - start).toString();
    }
    // Whether the keyword (any case) comes next, as a word of its own; read when `take`.
    bool Keyword(QStringView word, bool take = true)
    {
        // The blanks stay skipped even when the answer is no, so a failed test can still move the
        // cursor. Callers that must return to an exact place keep FAt themselves.
        SkipBlanks();
        if (FAt + word.size() > FText.size() || FText.mid(FAt, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        // The word must end here, at a blank, a parenthesis or the end of the text: "ordered" does
        // not read as "or", while "not(" and "null)" do read as keywords.
        const qsizetype end = FAt + word.size();
        if (end < FText.size() && !IsBlank(FText.at(end)) && FText.at(end) != u'(' && FText.at(end) != u')')
            return false;
        if (take)
            FAt = end;
        return true;
    }
    // A keyword that ends a value: and, or after a blank.
    bool AtJoin(qsizetype at) const
    {
        // The blank before is required, so the "and" inside "Sand" does not end a value. At
        // position 0 there is nothing before to join.
        if (at == 0 || !IsBlank(FText.at(at - 1)))
            return false;
        for (const QStringView word : {QStringView(u"and"), QStringView(u"or")}) {
            const qsizetype end = at + word.size();
            if (end <= FText.size() && FText.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0 &&
                (end == FText.size() || IsBlank(FText.at(end)) || FText.at(end) == u'('))
                return true;
        }
        return false;
    }

    TCondition ReadOr()
    {
        // "and" binds tighter because each side of "or" is read by ReadAnd: "a or b and c" becomes
        // Or(a, And(b, c)). Without an "or" the part is returned unwrapped, and a chain of them
        // makes one flat node.
        TCondition first = ReadAnd();
        if (!Keyword(u"or", false))
            return first;
        TCondition any;
        any.Op = TConditionOp::Or;
        any.Parts.push_back(std::move(first));
        while (Keyword(u"or")) {
            FLastWord = QStringLiteral("or");
            any.Parts.push_back(ReadAnd());
        }
        return any;
    }
    TCondition ReadAnd()
    {
        // Each part is a unary, so "not a and b" is And(Not(a), b). To negate the pair it must
        // stand in parentheses.
        TCondition first = ReadUnary();
        if (!Keyword(u"and", false))
            return first;
        TCondition every;
        every.Op = TConditionOp::And;
        every.Parts.push_back(std::move(first));
        while (Keyword(u"and")) {
            FLastWord = QStringLiteral("and");
            every.Parts.push_back(ReadUnary());
        }
        return every;
    }
    TCondition ReadUnary()
    {
        SkipBlanks();
        // Reached after "and", "or", "not" or "(" with nothing behind it; the callers set
        // FLastWord before they come here so that the message can name that word.
        if (AtEnd())
            throw EConditionError(TProblem::MissingCondition, FColumn, FLastWord,
                                  QStringLiteral("Nothing follows '%1'").arg(FLastWord) + OnField());
        if (FText.at(FAt) == u'(') {
            ++FAt;
            FLastWord = QStringLiteral("(");
            // While the depth is above 0, BareValue ends at ')'. "(City = Rome)" therefore gives
            // Rome, whereas without the opening parenthesis the ')' would be part of the value.
            ++FDepth;
            TCondition inner = ReadOr();
            SkipBlanks();
            if (AtEnd() || FText.at(FAt) != u')')
                throw EConditionError(TProblem::UnclosedParenthesis, FColumn, QStringLiteral("("),
                                      QStringLiteral("A '(' is not closed") + OnField());
            ++FAt;
            --FDepth;
            return inner;
        }
        // Kept because the word may turn out to be a field's name; the cursor then goes back here
        // and the word is read again by ReadLeaf.
        const qsizetype before = FAt;
        if (Keyword(u"not")) {
            // An entry's "not null" is one condition; a field may be named "not".
            if (Entry() && Keyword(u"null", false)) {
                Keyword(u"null");
                return Null(TConditionOp::IsNotNull);
            }
            if (Entry() || !NamesField(before)) {
                FLastWord = QStringLiteral("not");
                TCondition negated;
                negated.Op = TConditionOp::Not;
                // Reads one more unary, so "not not a" nests and "not (a or b)" negates the whole
                // group.
                negated.Parts.push_back(ReadUnary());
                return negated;
            }
            FAt = before;
        }
        return Entry() ? ReadEntryLeaf() : ReadLeaf();
    }
    // Whether the word at `at` is a field's name followed by an operator.
    bool NamesField(qsizetype at)
    {
        // Looks ahead only: the cursor is put back whatever the answer. A letter after the name
        // counts as the start of a word operator such as "in" or "is".
        const qsizetype keep = FAt;
        FAt = at;
        const QString name = Word(true);
        SkipBlanks();
        const bool names = FindFieldOrNot(name) >= 0 && !AtEnd() && (IsOperatorChar(FText.at(FAt)) || FText.at(FAt).isLetter());
        FAt = keep;
        return names;
    }

    TCondition Null(TConditionOp op) const
    {
        TCondition c;
        c.Op = op;
        c.Field = FField;
        return c;
    }

    // FIELD OP VALUE, FIELD contains VALUE, FIELD [not] in (...), FIELD is [not] null.
    TCondition ReadLeaf()
    {
        // A field whose name holds blanks, operator characters or parentheses has to be quoted,
        // since Word(true) would stop at them.
        FColumn = FText.at(FAt) == u'"' ? Quoted() : Word(true);
        FField = FindField(FColumn);
        SkipBlanks();
        if (AtEnd())
            throw EConditionError(TProblem::MissingOperator, FColumn, FColumn,
                                  QStringLiteral("The condition on field '%1' has no operator after '%1'")
                                      .arg(FColumn));
        if (IsOperatorChar(FText.at(FAt)))
            return Compare(Symbol());
        const QString word = Word(false);
        // Stored before the word is tested, because UnknownOperator() and the messages about a
        // missing value quote it.
        FOperator = word;
        if (word.compare(u"contains", Qt::CaseInsensitive) == 0)
            return Compare(TConditionOp::Contains);
        if (word.compare(u"in", Qt::CaseInsensitive) == 0)
            return In(false);
        // When "in" does not follow "not", the test falls through to the check for "is" below and
        // ends as an unknown operator.
        if (word.compare(u"not", Qt::CaseInsensitive) == 0 && Keyword(u"in"))
            return In(true);
        if (word.compare(u"is", Qt::CaseInsensitive) != 0)
            UnknownOperator();
        const bool negated = Keyword(u"not");
        if (!Keyword(u"null")) {
            SkipBlanks();
            const QString next = Word(false);
            throw EConditionError(TProblem::UnknownOperator, FColumn, next,
                                  QStringLiteral("In the condition on field '%1', 'is' must be followed by 'null' or "
                                                 "'not null', not '%2'")
                                      .arg(FColumn, next));
        }
        return Null(negated ? TConditionOp::IsNotNull : TConditionOp::IsNull);
    }

    // null, OP VALUE, in (...), or a value alone: contained in a text, equal to any other.
    TCondition ReadEntryLeaf()
    {
        FField = FEntryField;
        // The bare word asks for nulls. To look for the text itself it is quoted: the cursor then
        // stands at the quote and the keyword does not match.
        if (Keyword(u"null"))
            return Null(TConditionOp::IsNull);
        if (IsOperatorChar(FText.at(FAt)))
            return Compare(Symbol());
        if (Keyword(u"in", false)) {
            // "in" starts a list only when '(' follows. An entry such as "in stock" is put back to
            // the start and read as a plain value.
            const qsizetype at = FAt;
            Keyword(u"in");
            SkipBlanks();
            if (!AtEnd() && FText.at(FAt) == u'(')
                return In(false);
            FAt = at;
        }
        // An entry can hold several parts. Without this, a bare value after "> 5 and" would be
        // reported as if it stood after '>'.
        FOperator.clear();
        const bool text = FieldKind(FFields.at(std::size_t(FField)).DataType).IsText();
        return Compare(text ? TConditionOp::Contains : TConditionOp::Equal);
    }

    TConditionOp Symbol()
    {
        // The whole run is taken before it is looked up, so "==" or "=<" is refused instead of
        // being read as "=" with the rest in the value. A value that starts with one of these
        // characters needs a blank or a quote before it: "= >5" compares with ">5".
        const qsizetype start = FAt;
        while (!AtEnd() && IsOperatorChar(FText.at(FAt)))
            ++FAt;
        FOperator = FText.mid(start, FAt - start).toString();
        static const std::pair<const char16_t*, TConditionOp> symbols[] = {
            {u"=", TConditionOp::Equal},         {u"!=", TConditionOp::NotEqual},
            {u"<", TConditionOp::Less},          {u"<=", TConditionOp::LessOrEqual},
            {u">", TConditionOp::Greater},       {u">=", TConditionOp::GreaterOrEqual}};
        for (const auto& [symbol, op] : symbols)
            if (FOperator == QStringView(symbol))
                return op;
        UnknownOperator();
    }

    [[noreturn]] void UnknownOperator() const
    {
        if (Entry())
            throw EConditionError(TProblem::UnknownOperator, FColumn, FOperator,
                                  QStringLiteral("'%1' is no operator (field '%2'); an entry holds %3")
                                      .arg(FOperator, FColumn, EntryForms()));
        throw EConditionError(TProblem::UnknownOperator, FColumn, FOperator,
                              QStringLiteral("'%1' is no operator (field '%2'); %3").arg(FOperator, FColumn, WhereOperators));
    }

    // The value after an operator (or alone in an entry, or one of a list).
    TCondition Compare(TConditionOp op, bool inList = false)
    {
        // Op and Field must be set before Check, which reads both to decide what the value may be.
        // Whether quotes were there is passed along, as it is all that tells "" from no value.
        TCondition c;
        c.Op = op;
        c.Field = FField;
        SkipBlanks();
        bool quoted = false;
        if (!AtEnd() && FText.at(FAt) == u'"') {
            c.Text = Quoted();
            quoted = true;
        } else {
            c.Text = BareValue(inList);
        }
        Check(c, quoted);
        FLastWord = c.Text;
        return c;
    }

    // VALUE, VALUE, ... in parentheses: one Equal part for each that the field can hold.
    TCondition In(bool negated)
    {
        SkipBlanks();
        if (AtEnd() || FText.at(FAt) != u'(')
            throw EConditionError(TProblem::MissingValue, FColumn, FOperator.isEmpty() ? QStringLiteral("in") : FOperator,
                                  QStringLiteral("The condition on field '%1' needs values in parentheses after 'in', "
                                                 "like in (a, b, c)")
                                      .arg(FColumn));
        ++FAt;
        TCondition in;
        in.Op = TConditionOp::In;
        in.Field = FField;
        FOperator = QStringLiteral("in");
        for (;;) {
            TCondition value = Compare(TConditionOp::Equal, true);
            // An inexact value lies between two stored ones and equals none, so it is dropped: "in
            // (1, 2.5)" on a whole-number field keeps just 1. If all are dropped the list stays
            // empty and holds for no row.
            if (value.Exact)
                in.Parts.push_back(std::move(value));
            SkipBlanks();
            if (AtEnd())
                throw EConditionError(TProblem::UnclosedParenthesis, FColumn, QStringLiteral("("),
                                      QStringLiteral("The values after 'in' are not closed with ')'") + OnField());
            // Steps past the separator: ')' ends the list and ',' leads to the next value. An
            // empty place, as in "(a, , b)", is refused by Check as a missing value.
            const QChar c = FText.at(FAt++);
            if (c == u')')
                break;
            if (c != u',')
                throw EConditionError(TProblem::ExtraWord, FColumn, QString(c),
                                      QStringLiteral("Unexpected '%1' between the values after 'in'").arg(c) + OnField());
        }
        FLastWord = QStringLiteral(")");
        if (!negated)
            return in;
        // "not in" is a Not around the list, so a null meets neither form: the swap in Evaluate
        // does not bring it in.
        TCondition c;
        c.Op = TConditionOp::Not;
        c.Parts.push_back(std::move(in));
        return c;
    }

    // An unquoted value: to the end, a closing parenthesis that closes one,
    // and or or between blanks; in a list also to a comma.
    QString BareValue(bool inList)
    {
        const qsizetype start = FAt;
        while (!AtEnd()) {
            const QChar c = FText.at(FAt);
            // In "Name = rock and roll" the value ends at rock and "and" goes on to join the next
            // part. A value that holds such a word, or a comma in a list, must be quoted.
            if ((c == u')' && (FDepth > 0 || inList)) || (inList && c == u',') || (!inList && AtJoin(FAt)))
                break;
            ++FAt;
        }
        return FText.mid(start, FAt - start).trimmed().toString();
    }

    QString Quoted()
    {
        // Expects the cursor on the opening quote. A doubled quote inside stands for one, so "a
        // ""b""" in quotes yields a "b"; a single one ends the text, with the cursor just after
        // it.
        const qsizetype start = FAt;
        QString out;
        ++FAt;
        for (;;) {
            if (AtEnd()) {
                const QString word = FText.mid(start).toString();
                throw EConditionError(TProblem::UnclosedQuote, FColumn, word,
                                      FColumn.isEmpty()
                                          ? QStringLiteral("%1 has no closing quote").arg(word)
                                          : QStringLiteral("%1 has no closing quote (field '%2')").arg(word, FColumn));
            }
            const QChar c = FText.at(FAt++);
            if (c != u'"') {
                out += c;
                continue;
            }
            if (!AtEnd() && FText.at(FAt) == u'"') {
                out += c;
                ++FAt;
                continue;
            }
            return out;
        }
    }
    int FindFieldOrNot(const QString& name) const
    {
        return FieldIndexOf(FFields, name);
    }
    int FindField(const QString& name) const
    {
        const int f = FindFieldOrNot(name);
        if (f < 0)
            throw EConditionError(TProblem::UnknownColumn, name, name, QStringLiteral("There is no field '%1'").arg(name));
        return f;
    }
    // The value against the field's kind.
    void Check(TCondition& c, bool quoted) const
    {
        const TField& field = FFields[static_cast<std::size_t>(c.Field)];
        const TFieldKind& kind = FieldKind(field.DataType);
        const QString after = FOperator.isEmpty() ? QString() : QStringLiteral(" after '%1'").arg(FOperator);
        // An empty value passes in one case: written as "" for a comparison on a text field. So
        // City = "" is valid, while City contains "" and an empty number are refused.
        if (c.Text.isEmpty() && !(quoted && kind.IsText() && c.Op != TConditionOp::Contains))
            throw EConditionError(TProblem::MissingValue, FColumn, FOperator,
                                  QStringLiteral("The condition on field '%1' has no value%2").arg(FColumn, after));
        // Texts are compared as typed, and "contains" searches the shown text of other kinds, so
        // "contains 12" on a date field need not be a date. Value is left unset for these, and
        // evaluation uses Text.
        if (c.Op == TConditionOp::Contains || kind.IsText())
            return;
        if (!KindValue(field, c.Text, c.Value, c.Exact))
            throw EConditionError(TProblem::InvalidValue, FColumn, c.Text, NotValidText(field, c.Text));
    }

    QStringView FText;
    const std::vector<TField>& FFields;
    int FEntryField;
    int FField; // the field of the comparison being read
    qsizetype FAt = 0;
    // Counts open grouping parentheses; those of an "in" list are not counted, since the list
    // passes inList instead.
    int FDepth = 0;
    // Empty until the first field name is read, and the messages leave the field out while it is.
    QString FColumn;
    QString FOperator;
    QString FLastWord; // the word before what is read next, for "Nothing follows 'and'"
};

// A bit a row of the store.
using TMarks = std::vector<std::uint64_t>;

// Runs f with the comparison of op, as a function object.
template <typename F> void WithComparison(TConditionOp op, F f)
{
    // The operator is chosen once, outside the loop over the rows, and f is compiled for each
    // comparison. For an operation that is no comparison f is not called.
    switch (op) {
    case TConditionOp::Equal:
        return f(std::equal_to<>());
    case TConditionOp::NotEqual:
        return f(std::not_equal_to<>());
    case TConditionOp::Less:
        return f(std::less<>());
    case TConditionOp::LessOrEqual:
        return f(std::less_equal<>());
    case TConditionOp::Greater:
        return f(std::greater<>());
    case TConditionOp::GreaterOrEqual:
        return f(std::greater_equal<>());
    case TConditionOp::Contains:
    case TConditionOp::IsNull:
    case TConditionOp::IsNotNull:
    case TConditionOp::In:
    case TConditionOp::And:
    case TConditionOp::Or:
    case TConditionOp::Not:
        break;
    }
}

// Keeps the marks of the rows that hold a value meeting pred(k), k the
// value's place among the held ones: the values are read in order, once.
template <typename Pred> void MarkHeld(const TColumnView& view, TMarks& marks, Pred pred, TQueryProgress& progress)
{
    // View data is packed: only rows with a Held bit have a value, so k counts those bits and not
    // rows. With k at 5 and held bits 1 and 3, row bit 1 reads value 5 and row bit 3 reads value
    // 6.
    std::size_t k = 0;
    for (std::size_t w = 0; w < marks.size(); ++w) {
        progress.Row(w * 64);
        std::uint64_t held = view.Held[w];
        std::uint64_t meets = 0;
        // Every row of the word holds a value, as most do: a loop of fixed
        // length that the compiler unrolls.
        if (held == ~std::uint64_t(0)) {
            for (unsigned b = 0; b < 64; ++b)
                meets |= std::uint64_t(pred(k + b)) << b;
            k += 64;
            held = 0;
        }
        while (held) {
            const int b = std::countr_zero(held);
            // Clears the lowest set bit. k must advance for each held bit, even where the row's
            // mark is already off, or later rows would read another row's value.
            held &= held - 1;
            meets |= std::uint64_t(pred(k++)) << b;
        }
        // Rows without a held value have no bit in meets, so this clears nulls as well as the
        // values that fail.
        marks[w] &= meets;
    }
}

// Stored values of type T against a value of type V (wide enough for values
// beyond the field's range); a value between two stored ones (not exact)
// meets no = and every !=, and < and > as the one below it.
template <typename T, typename V>
void MarkFixed(const TColumnView& view, const TCondition& c, V value, TMarks& marks, TQueryProgress& progress)
{
    TConditionOp op = c.Op;
    // The value was rounded down, so the operator is adapted to the stored value below it. For
    // 2.5, held as 2: "< 2.5" and "<= 2.5" become "<= 2", and "> 2.5" and ">= 2.5" become "> 2".
    if (!c.Exact) {
        switch (op) {
        case TConditionOp::Equal:
            std::fill(marks.begin(), marks.end(), 0);
            return;
        case TConditionOp::NotEqual:
            // Each held value differs from one that cannot be stored, but a null still does not
            // meet "!=", so the held bits are applied rather than leaving the marks alone.
            for (std::size_t w = 0; w < marks.size(); ++w)
                marks[w] &= view.Held[w];
            return;
        case TConditionOp::Less:
        case TConditionOp::LessOrEqual:
            op = TConditionOp::LessOrEqual;
            break;
        case TConditionOp::Greater:
        case TConditionOp::GreaterOrEqual:
            op = TConditionOp::Greater;
            break;
        case TConditionOp::Contains:
        case TConditionOp::IsNull:
        case TConditionOp::IsNotNull:
        case TConditionOp::In:
        case TConditionOp::And:
        case TConditionOp::Or:
        case TConditionOp::Not:
            break;
        }
    }
    const auto* data = static_cast<const T*>(view.Data);
    WithComparison(op, [&](auto compare) {
        MarkHeld(view, marks, [&](std::size_t k) { return compare(data[k], value); }, progress);
    });
}

// The marks of empty texts: kept when `keep`, else cleared, besides those of held values.
void MarkEmpties(const TColumnView& view, TMarks& marks, const TMarks& before, bool keep)
{
    // Empty texts have no Held bit, so MarkHeld has already cleared them; nothing is left to do
    // when they do not meet the comparison. Otherwise they come back, but only where they were
    // marked before.
    if (!keep || !view.Empty)
        return;
    for (std::size_t w = 0; w < marks.size(); ++w)
        marks[w] |= before[w] & view.Empty[w];
}

// Clears the marks of the rows whose value does not meet the comparison c (nulls among them).
void Mark(const TRecordStore& store, const TField& field, const TCondition& c, TMarks& marks,
          const QCollator& collator, TQueryProgress& progress)
{
    const TColumnView view = store.View(c.Field);
    const TFieldKind& kind = FieldKind(field.DataType);
    // A column may have no Empty bits; it then counts as having no empty texts.
    const auto empty = [&](std::size_t w) { return view.Empty ? view.Empty[w] : 0; };
    switch (c.Op) {
    case TConditionOp::IsNull:
        // An empty text is a value, not a null, so it is taken out along with the held ones.
        for (std::size_t w = 0; w < marks.size(); ++w)
            marks[w] &= ~(view.Held[w] | empty(w));
        return;
    case TConditionOp::IsNotNull:
        for (std::size_t w = 0; w < marks.size(); ++w)
            marks[w] &= view.Held[w] | empty(w);
        return;
    case TConditionOp::Contains: {
        const TTextMatcher matcher(c.Text, false, false);
        // Empty texts lose their marks here, which is right because Check does not let an empty
        // search text through.
        if (kind.IsText())
            return MarkHeld(view, marks, [&](std::size_t k) { return matcher.Matches(view.TextAt(k)); }, progress);
        return MarkHeld(
            view, marks,
            [&](std::size_t k) {
                char text[TFieldKind::MaxText];
                const char* end = kind.Text(field, view.StoredAt(k), text);
                return matcher.Matches(QByteArrayView(text, end - text));
            },
            progress);
    }
    case TConditionOp::Equal:
    case TConditionOp::NotEqual:
    case TConditionOp::Less:
    case TConditionOp::LessOrEqual:
    case TConditionOp::Greater:
    case TConditionOp::GreaterOrEqual:
        break;
    case TConditionOp::In:
    case TConditionOp::And:
    case TConditionOp::Or:
    case TConditionOp::Not:
        return;
    }
    // Clamped just past the 32-bit range, where every value of 32 bits or fewer stays on one side.
    const auto near = [&] {
        // 3000000000 becomes 2147483648, still above each 32-bit value, so the comparisons give
        // the same answer in 64 bits. The extra 1 on both ends matters: clamped to the limit
        // itself, the value would equal a stored one.
        return static_cast<std::int64_t>(std::clamp<TDecimal::Int>(c.Value.Int,
                                                                   TDecimal::Int(std::numeric_limits<std::int32_t>::min()) - 1,
                                                                   TDecimal::Int(std::numeric_limits<std::int32_t>::max()) + 1));
    };
    switch (view.Form) {
    case THeldForm::Int16:
        return MarkFixed<std::int16_t>(view, c, near(), marks, progress);
    case THeldForm::Int32:
        return MarkFixed<std::int32_t>(view, c, near(), marks, progress);
    case THeldForm::Int64:
        return MarkFixed<std::int64_t>(view, c, c.Value.Int, marks, progress);
    case THeldForm::Int128:
        return MarkFixed<TDecimal::Int>(view, c, c.Value.Int, marks, progress);
    case THeldForm::Double:
        return MarkFixed<double>(view, c, c.Value.Float, marks, progress);
    case THeldForm::Text:
        break;
    }
    // An empty text compares as one; the held ones below.
    const TMarks before = marks;
    bool emptyMeets = false;
    if (c.Op == TConditionOp::Equal || c.Op == TConditionOp::NotEqual) {
        // "=" and "!=" compare UTF-8 bytes and not collation, so the stored text needs no
        // conversion. Two texts the collator ranks as equal can therefore meet "<=" and ">="
        // without meeting "=".
        const QByteArray value = c.Text.toUtf8();
        const bool equal = c.Op == TConditionOp::Equal;
        // One test for both operators: = "" and != "a" are met by an empty text, = "a" and != ""
        // are not.
        emptyMeets = value.isEmpty() == equal;
        MarkHeld(view, marks, [&](std::size_t k) { return (view.TextAt(k) == value) == equal; }, progress);
    } else {
        WithComparison(c.Op, [&](auto compare) {
            // Collation gives a number below, at or above 0, so the same function objects used for
            // numbers are applied to it and 0. An empty text is tried once here for all the rows
            // that hold one.
            emptyMeets = compare(collator.compare(QString(), c.Text), 0);
            MarkHeld(view, marks,
                     [&](std::size_t k) { return compare(collator.compare(QString::fromUtf8(view.TextAt(k)), c.Text), 0); },
                     progress);
        });
    }
    MarkEmpties(view, marks, before, emptyMeets);
}

// The rows a condition holds for and those it fails for; a null in a
// comparison is in neither, so that its negation leaves it out too.
struct TTruth
{
    // With Qty values 5, null and 9, "Qty > 6" sets the third row here and the first in False. The
    // second is in neither, and swapping the two sets leaves it out again.
    TMarks True;
    TMarks False;
};

// Keeps references to the store, the fields, the collator and the progress, which must outlive it;
// the row count is taken once, so the store must not change while it is in use.
class TEvaluator
{
public:
    TEvaluator(const TRecordStore& store, const std::vector<TField>& fields, const QCollator& collator,
               TQueryProgress& progress)
        : FStore(store), FFields(fields), FCollator(collator), FProgress(progress),
          FCount(static_cast<std::size_t>(store.Count())), FAll((FCount + 63) / 64, ~std::uint64_t(0))
    {
        // Clears the bits past the last row, which would otherwise show up as matches. 70 rows
        // take two words, the second with its low 6 bits set. A count that fills its words, or 0,
        // needs no trim.
        if (FCount % 64)
            FAll.back() = (std::uint64_t(1) << (FCount % 64)) - 1;
    }

    // Comparisons over the whole store, a column at a time in stored order.
    TTruth Evaluate(const TCondition& c)
    {
        switch (c.Op) {
        case TConditionOp::And:
        case TConditionOp::Or: {
            const bool every = c.Op == TConditionOp::And;
            // "and" starts as true everywhere and "or" as false everywhere, so the first part
            // decides and a node without parts keeps that start.
            TTruth t{every ? FAll : TMarks(FAll.size()), every ? TMarks(FAll.size()) : FAll};
            for (const TCondition& part : c.Parts) {
                // The parts are evaluated over the full store, even where earlier ones have
                // settled a row. A row fails an "and" when one part fails, though another is null;
                // it fails an "or" only when all parts fail.
                const TTruth p = Evaluate(part);
                for (std::size_t w = 0; w < FAll.size(); ++w) {
                    t.True[w] = every ? t.True[w] & p.True[w] : t.True[w] | p.True[w];
                    t.False[w] = every ? t.False[w] | p.False[w] : t.False[w] & p.False[w];
                }
            }
            return t;
        }
        case TConditionOp::Not: {
            TTruth t = Evaluate(c.Parts.at(0));
            std::swap(t.True, t.False);
            return t;
        }
        case TConditionOp::In: {
            TTruth t{TMarks(FAll.size()), Known(c.Field)};
            for (const TCondition& value : c.Parts) {
                // Mark only clears bits, so each value of the list starts from all the rows and
                // its result is then added to True.
                TMarks marks = FAll;
                Mark(FStore, FFields.at(std::size_t(c.Field)), value, marks, FCollator, FProgress);
                for (std::size_t w = 0; w < FAll.size(); ++w)
                    t.True[w] |= marks[w];
            }
            for (std::size_t w = 0; w < FAll.size(); ++w)
                t.False[w] &= ~t.True[w];
            // One advance for the list, however many values it has, to agree with Passes().
            FProgress.Advance(FCount);
            return t;
        }
        case TConditionOp::Equal:
        case TConditionOp::NotEqual:
        case TConditionOp::Less:
        case TConditionOp::LessOrEqual:
        case TConditionOp::Greater:
        case TConditionOp::GreaterOrEqual:
        case TConditionOp::Contains:
        case TConditionOp::IsNull:
        case TConditionOp::IsNotNull:
            break;
        }
        // A null test has an answer for each row, so its False starts from all of them; a
        // comparison starts from the rows with a known value, which keeps nulls out of both sets.
        TTruth t{FAll, c.Op == TConditionOp::IsNull || c.Op == TConditionOp::IsNotNull ? FAll : Known(c.Field)};
        Mark(FStore, FFields.at(std::size_t(c.Field)), c, t.True, FCollator, FProgress);
        for (std::size_t w = 0; w < FAll.size(); ++w)
            t.False[w] &= ~t.True[w];
        FProgress.Advance(FCount);
        return t;
    }

    // Comparisons and lists, as the progress counts them: a pass over the store each.
    static std::uint64_t Passes(const TCondition& c)
    {
        // Must stay in step with the calls to Advance in Evaluate: one for a comparison, a null
        // test or a list, none for the nodes that combine them. Two comparisons under an "or" give
        // 2.
        std::uint64_t passes = 0;
        switch (c.Op) {
        case TConditionOp::And:
        case TConditionOp::Or:
        case TConditionOp::Not:
            for (const TCondition& part : c.Parts)
                passes += Passes(part);
            return passes;
        case TConditionOp::Equal:
        case TConditionOp::NotEqual:
        case TConditionOp::Less:
        case TConditionOp::LessOrEqual:
        case TConditionOp::Greater:
        case TConditionOp::GreaterOrEqual:
        case TConditionOp::Contains:
        case TConditionOp::IsNull:
        case TConditionOp::IsNotNull:
        case TConditionOp::In:
            break;
        }
        return 1;
    }

private:
    // The rows where the field holds a value, an empty text too.
    TMarks Known(int field) const
    {
        const TColumnView view = FStore.View(field);
        TMarks known(FAll.size());
        // The last mask keeps the unused bits of the final word at 0, so that a Not cannot turn
        // them into rows.
        for (std::size_t w = 0; w < FAll.size(); ++w)
            known[w] = (view.Held[w] | (view.Empty ? view.Empty[w] : 0)) & FAll[w];
        return known;
    }

    const TRecordStore& FStore;
    const std::vector<TField>& FFields;
    const QCollator& FCollator;
    TQueryProgress& FProgress;
    // Declared before FAll because members are initialised in this order and FAll's size is
    // computed from it.
    std::size_t FCount;
    TMarks FAll;
};

} // namespace

TCondition ParseCondition(QStringView text, const std::vector<TField>& fields)
{
    // The text is read only during the call: the parts of it that the result needs are copied into
    // strings.
    return TReader(text, fields).Read();
}

TCondition ParseEntry(QStringView text, int field, const std::vector<TField>& fields)
{
    return TReader(text, fields, field).Read();
}

QString EntryForms()
{
    return QStringLiteral("a text to look for (a value to equal in a field of numbers or dates), = != < <= > >= and a "
                          "value, in (a, b, c), null or not null; and, or, not and parentheses combine them");
}

TRowIndex FilterRows(const TRecordStore& store, const std::vector<TField>& fields,
                     const std::vector<TCondition>& conditions, TRowIndex rows, const QCollator& collator,
                     TQueryProgress* progress)
{
    // Takes the place of a missing progress, so the loops can report without testing for null.
    TQueryProgress none;
    TQueryProgress& p = progress ? *progress : none;
    const auto count = static_cast<std::size_t>(store.Count());
    // The separate conditions are joined as the parts of one And, so a row must meet all of them
    // and one evaluation covers the lot.
    TCondition every;
    every.Op = TConditionOp::And;
    every.Parts = conditions;
    // Added to the total already there, so that the work of other steps can share one progress: 2
    // comparisons over 1000 rows with 300 listed add 2300.
    p.SetTotal(p.Total() + TEvaluator::Passes(every) * count + rows.size());
    if (conditions.empty())
        return rows;
    // The marks cover the whole store, not just the rows listed, and are looked up by row number.
    // Each listed row must therefore be below the store's count, as the lookup has no range check.
    const TMarks marks = TEvaluator(store, fields, collator, p).Evaluate(every).True;
    std::size_t out = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        p.Row(i);
        // Without a branch: which rows meet is as good as random.
        const std::uint32_t r = rows[i];
        // Each row is written, but out moves on only when it meets the condition, so a failing one
        // is overwritten by the next. {4, 1, 7} with 1 and 7 marked ends as {1, 7} and out at 2.
        // As out never passes i, no unread row is lost and the order stays.
        rows[out] = r;
        out += (marks[r / 64] >> (r % 64)) & 1U;
    }
    // Cuts off the tail, which still holds rows already moved forward or refused.
    rows.resize(out);
    return rows;
}
