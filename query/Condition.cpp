#include "query/Condition.h"

#include "query/TextMatch.h"
#include "store/Columns.h"
#include "store/RecordStore.h"

#include <QCollator>

#include <bit>
#include <functional>

namespace {

using TProblem = EConditionError::TProblem;

bool IsBlank(QChar c)
{
    return c.isSpace();
}

bool IsOperatorChar(QChar c)
{
    return c == u'<' || c == u'>' || c == u'=' || c == u'!';
}

// Reads a condition from left to right.
class TReader
{
public:
    TReader(QStringView text, const std::vector<TField>& fields) : FText(text), FFields(fields) {}

    TCondition Read()
    {
        SkipBlanks();
        if (AtEnd())
            throw EConditionError(TProblem::Empty, {}, {}, QStringLiteral("The condition is empty"));
        TCondition c;
        FColumn = FText.at(FAt) == u'"' ? Quoted() : Word(true);
        c.Field = FindField(FColumn);
        SkipBlanks();
        if (AtEnd())
            throw EConditionError(TProblem::MissingOperator, FColumn, FColumn,
                                  QStringLiteral("The condition on field '%1' has no operator after '%1'")
                                      .arg(FColumn));
        c.Op = Operator();
        if (c.Op == TConditionOp::IsNull || c.Op == TConditionOp::IsNotNull) {
            NothingMore();
            return c;
        }
        SkipBlanks();
        if (AtEnd())
            throw EConditionError(TProblem::MissingValue, FColumn, FOperator,
                                  QStringLiteral("The condition on field '%1' has no value after '%2'")
                                      .arg(FColumn, FOperator));
        bool quoted = false;
        if (FText.at(FAt) == u'"') {
            c.Text = Quoted();
            quoted = true;
            NothingMore();
        } else {
            c.Text = FText.mid(FAt).trimmed().toString();
        }
        Check(c, quoted);
        return c;
    }

private:
    bool AtEnd() const { return FAt >= FText.size(); }
    void SkipBlanks()
    {
        while (!AtEnd() && IsBlank(FText.at(FAt)))
            ++FAt;
    }
    // A run of characters up to a blank (or an operator character).
    QString Word(bool stopAtOperator)
    {
        const qsizetype start = FAt;
        while (!AtEnd() && !IsBlank(FText.at(FAt)) && !(stopAtOperator && IsOperatorChar(FText.at(FAt))))
            ++FAt;
        return FText.mid(start, FAt - start).toString();
    }
    QString Quoted()
    {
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
    int FindField(const QString& name) const
    {
        const int field = FieldIndexOf(FFields, name);
        if (field >= 0)
            return field;
        throw EConditionError(TProblem::UnknownColumn, name, name, QStringLiteral("There is no field '%1'").arg(name));
    }
    TConditionOp Operator()
    {
        const qsizetype start = FAt;
        if (IsOperatorChar(FText.at(FAt))) {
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
        FOperator = Word(false);
        if (FOperator.compare(u"contains", Qt::CaseInsensitive) == 0)
            return TConditionOp::Contains;
        if (FOperator.compare(u"is", Qt::CaseInsensitive) != 0)
            UnknownOperator();
        SkipBlanks();
        QString next = Word(false);
        bool negated = false;
        if (next.compare(u"not", Qt::CaseInsensitive) == 0) {
            negated = true;
            SkipBlanks();
            next = Word(false);
        }
        if (next.compare(u"null", Qt::CaseInsensitive) != 0)
            throw EConditionError(TProblem::UnknownOperator, FColumn, next,
                                  QStringLiteral("In the condition on field '%1', 'is' must be followed by 'null' or "
                                                 "'not null', not '%2'")
                                      .arg(FColumn, next));
        return negated ? TConditionOp::IsNotNull : TConditionOp::IsNull;
    }
    [[noreturn]] void UnknownOperator() const
    {
        throw EConditionError(TProblem::UnknownOperator, FColumn, FOperator,
                              QStringLiteral("'%1' is no operator (field '%2'); use =, !=, <, <=, >, >=, contains, "
                                             "is null or is not null")
                                  .arg(FOperator, FColumn));
    }
    void NothingMore()
    {
        SkipBlanks();
        if (AtEnd())
            return;
        const QString extra = Word(false);
        throw EConditionError(TProblem::ExtraWord, FColumn, extra,
                              QStringLiteral("Unexpected '%1' at the end of the condition on field '%2'")
                                  .arg(extra, FColumn));
    }
    // The value against the field.
    void Check(TCondition& c, bool quoted) const
    {
        const TField& field = FFields[static_cast<std::size_t>(c.Field)];
        const TFieldKind& kind = FieldKind(field.DataType);
        const auto invalid = [&](const QString& message) {
            return EConditionError(TProblem::InvalidValue, FColumn, c.Text, message);
        };
        if (c.Text.isEmpty() && !(quoted && kind.IsText() && c.Op != TConditionOp::Contains))
            throw EConditionError(TProblem::MissingValue, FColumn, FOperator,
                                  QStringLiteral("The condition on field '%1' has no value after '%2'")
                                      .arg(FColumn, FOperator));
        if (c.Op == TConditionOp::Contains)
            return;
        // The messages of the field's own rules; ParseFieldText gives null only for an empty text.
        try {
            if (!c.Text.isEmpty())
                ParseFieldText(field, c.Text);
        } catch (const EConvertError& e) {
            throw invalid(e.Message());
        }
        if (!kind.IsText() && kind.Parse(field, c.Text, c.Value) != TFit::Fits)
            throw invalid(QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                              .arg(c.Text, kind.Name(), field.FieldName));
    }

    QStringView FText;
    const std::vector<TField>& FFields;
    qsizetype FAt = 0;
    QString FColumn;
    QString FOperator;
};

// A bit a row of the store: set while the row meets every condition so far.
using TMarks = std::vector<std::uint64_t>;

// Runs f with the comparison of op, as a function object.
template <typename F> void WithComparison(TConditionOp op, F f)
{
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
        break;
    }
}

// Keeps the marks of the rows that hold a value meeting pred(k), k the
// value's place among the held ones: the values are read in order, once.
template <typename Pred> void MarkHeld(const TColumnView& view, TMarks& marks, Pred pred, TQueryProgress& progress)
{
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
            held &= held - 1;
            meets |= std::uint64_t(pred(k++)) << b;
        }
        marks[w] &= meets;
    }
}

template <typename T>
void MarkFixed(const TColumnView& view, TConditionOp op, T value, TMarks& marks, TQueryProgress& progress)
{
    const auto* data = static_cast<const T*>(view.Data);
    WithComparison(op, [&](auto compare) {
        MarkHeld(view, marks, [&](std::size_t k) { return compare(data[k], value); }, progress);
    });
}

// The marks of empty texts: kept when `keep`, else cleared, besides those of held values.
void MarkEmpties(const TColumnView& view, TMarks& marks, const TMarks& before, bool keep)
{
    if (!keep || !view.Empty)
        return;
    for (std::size_t w = 0; w < marks.size(); ++w)
        marks[w] |= before[w] & view.Empty[w];
}

void Mark(const TRecordStore& store, const TField& field, const TCondition& c, TMarks& marks,
          const QCollator& collator, TQueryProgress& progress)
{
    const TColumnView view = store.View(c.Field);
    const TFieldKind& kind = FieldKind(field.DataType);
    const auto empty = [&](std::size_t w) { return view.Empty ? view.Empty[w] : 0; };
    switch (c.Op) {
    case TConditionOp::IsNull:
        for (std::size_t w = 0; w < marks.size(); ++w)
            marks[w] &= ~(view.Held[w] | empty(w));
        return;
    case TConditionOp::IsNotNull:
        for (std::size_t w = 0; w < marks.size(); ++w)
            marks[w] &= view.Held[w] | empty(w);
        return;
    case TConditionOp::Contains: {
        const TTextMatcher matcher(c.Text, false, false);
        if (kind.IsText())
            return MarkHeld(view, marks, [&](std::size_t k) { return matcher.Matches(view.TextAt(k)); }, progress);
        return MarkHeld(
            view, marks,
            [&](std::size_t k) {
                char text[TFieldKind::MaxText];
                const char* end = kind.Text(field, view.StoredAt(k, kind.Form()), text);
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
    }
    switch (kind.Form()) {
    case TStoredForm::Int32:
        return MarkFixed(view, c.Op, static_cast<std::int32_t>(c.Value.Int), marks, progress);
    case TStoredForm::Int64:
        return MarkFixed(view, c.Op, static_cast<std::int64_t>(c.Value.Int), marks, progress);
    case TStoredForm::Int128:
        return MarkFixed(view, c.Op, c.Value.Int, marks, progress);
    case TStoredForm::Double:
        return MarkFixed(view, c.Op, c.Value.Float, marks, progress);
    case TStoredForm::Text:
        break;
    }
    // An empty text compares as one; the held ones below.
    const TMarks before = marks;
    bool emptyMeets = false;
    if (c.Op == TConditionOp::Equal || c.Op == TConditionOp::NotEqual) {
        const QByteArray value = c.Text.toUtf8();
        const bool equal = c.Op == TConditionOp::Equal;
        emptyMeets = value.isEmpty() == equal;
        MarkHeld(view, marks, [&](std::size_t k) { return (view.TextAt(k) == value) == equal; }, progress);
    } else {
        WithComparison(c.Op, [&](auto compare) {
            emptyMeets = compare(collator.compare(QString(), c.Text), 0);
            MarkHeld(view, marks,
                     [&](std::size_t k) { return compare(collator.compare(QString::fromUtf8(view.TextAt(k)), c.Text), 0); },
                     progress);
        });
    }
    MarkEmpties(view, marks, before, emptyMeets);
}

} // namespace

TCondition ParseCondition(QStringView text, const std::vector<TField>& fields)
{
    return TReader(text, fields).Read();
}

TRowIndex FilterRows(const TRecordStore& store, const std::vector<TField>& fields,
                     const std::vector<TCondition>& conditions, TRowIndex rows, const QCollator& collator,
                     TQueryProgress* progress)
{
    TQueryProgress none;
    TQueryProgress& p = progress ? *progress : none;
    const auto count = static_cast<std::size_t>(store.Count());
    p.SetTotal(p.Total() + conditions.size() * count + rows.size());
    if (conditions.empty())
        return rows;
    // Every condition over the whole store, a column at a time in stored
    // order, then the rows asked about.
    TMarks marks((count + 63) / 64, ~std::uint64_t(0));
    if (count % 64)
        marks.back() = (std::uint64_t(1) << (count % 64)) - 1;
    for (const TCondition& c : conditions) {
        Mark(store, fields.at(static_cast<std::size_t>(c.Field)), c, marks, collator, p);
        p.Advance(count);
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        p.Row(i);
        // Without a branch: which rows meet is as good as random.
        const std::uint32_t r = rows[i];
        rows[out] = r;
        out += (marks[r / 64] >> (r % 64)) & 1U;
    }
    rows.resize(out);
    return rows;
}
