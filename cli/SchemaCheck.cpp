/*
 * Turns schema text into a dataset's structure and a list of problems, and puts each problem into
 * words. Reading drops the comment lines but keeps the numbers of the rest; BuildSchema passes
 * these lines to BuildStructure with an observer that gathers the problems reported and adds a
 * warning of its own for shortened type names. Problems stay plain data until SchemaProblemText
 * words them, and only then are suggestions for an unknown type or the sizes a type accepts worked
 * out.
 */
#include "cli/SchemaCheck.h"

#include "core/FieldType.h"
#include "core/StringList.h"
#include "dataset/ClientDataSet.h"
#include "schema/CDSStringList.h"

#include "schema/FieldLine.h"
#include "store/FieldKind.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace {

// Every line, comments included, so that each keeps its number; the
// comment rule is asked of the list class that owns it.
std::vector<TSchemaLine> KeptLines(const TStringList& all)
{
    TCommentedStringList rule;
    rule.SetCommentMarker(SchemaCommentMarker());
    std::vector<TSchemaLine> lines;
    for (int i = 0; i < all.Count(); ++i) {
        if (!rule.IsComment(all.Strings(i)))
            lines.push_back({i + 1, all.Strings(i)});
    }
    return lines;
}

} // namespace

std::vector<TSchemaLine> ReadSchemaLines(const QString& fileName)
{
    TStringList all;
    all.LoadFromFile(fileName);
    return KeptLines(all);
}

std::vector<TSchemaLine> ReadSchemaLines(QIODevice& device)
{
    TStringList all;
    all.LoadFromStream(device);
    return KeptLines(all);
}

namespace {

// Collects the problems in the order they are reported. Adding compares against the line last
// given to LineStarting, so that call has to come first for each field line.
class TProblemList final : public TStructureObserver
{
public:
    void LineStarting(const TSchemaLine& line) override { FLine = line; }
    // A name the reader's rule takes as a shorter one it contains: the
    // dataset is made, but not with the type the writer may have meant.
    void Adding(const TFieldDefRec& rec) override
    {
        // Without a known type there is no type name to compare the written one with.
        if (rec.DataType == ftUnknown)
            return;
        // The record holds only the type that was understood; the word as written has to be taken
        // from the line again, as its second part.
        const QString written = SplitFieldLine(FLine.Text)[1].trimmed();
        if (QString::compare(written, FieldTypeName(rec.DataType), Qt::CaseInsensitive) == 0)
            return;
        TProblem problem;
        problem.Kind = TProblemKind::TypeNameShortened;
        problem.Severity = TProblemSeverity::Warning;
        problem.Line = FLine.Number;
        problem.Field = rec.Name;
        problem.Type = rec.DataType;
        problem.Value = written;
        Problems.push_back(problem);
    }
    void Problem(const TProblem& problem) override
    {
        // That the dataset could not be created merely follows from an error already listed, so it
        // is dropped then. Warnings alone do not suppress it, or the failure would go untold.
        if (problem.Kind == TProblemKind::NotCreated && HasErrors(Problems))
            return;
        Problems.push_back(problem);
    }
    std::vector<TProblem> Problems;

private:
    TSchemaLine FLine;
};

QString Quoted(const QString& text)
{
    return u'\'' + text + u'\'';
}

} // namespace

std::vector<TProblem> BuildSchema(const std::vector<TSchemaLine>& lines, TClientDataSet& dataSet)
{
    TProblemList list;
    BuildStructure(lines, dataSet, list);
    // A member of a local object is not moved by a plain return; without std::move the list would
    // be copied.
    return std::move(list.Problems);
}

// Goes by the kind, not the severity: a refused size that is only a warning is not a note.
bool IsNote(const TProblem& problem)
{
    return problem.Kind == TProblemKind::TypeNameShortened;
}

namespace {

// Steps from one text to the other (insert, delete, replace a character).
qsizetype Distance(const QString& a, const QString& b)
{
    // One row of the edit distance table is enough: after round i, row[j] is the distance from the
    // first i characters of a to the first j of b. It starts as the row for an empty a, where j
    // inserts are needed. "INTEGR" to "INTEGER" gives 1.
    std::vector<qsizetype> row(std::size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value at j - 1, which the row itself has already overwritten
        // when j is computed.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j - 1)] + 1,
                                            diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[std::size_t(b.size())];
}

// The words of SQL and other schema languages, by the class of our types they mean.
struct TForeignWord
{
    const char* Word;
    TTypeClass Class;
};
// The words must be in upper case, as the name looked up is upper-cased and compared exactly. The
// array's size goes with the table: an extra row does not compile, and a missing one leaves an
// entry with a null word.
constexpr std::array<TForeignWord, 22> ForeignWords{{
    {"VARCHAR", TTypeClass::Text},     {"NVARCHAR", TTypeClass::Text},    {"CHAR", TTypeClass::Text},
    {"NCHAR", TTypeClass::Text},       {"CHARACTER", TTypeClass::Text},   {"VARCHAR2", TTypeClass::Text},
    {"TEXT", TTypeClass::Memo},        {"CLOB", TTypeClass::Memo},        {"LONGTEXT", TTypeClass::Memo},
    {"INT", TTypeClass::Int32},        {"INT4", TTypeClass::Int32},       {"BIGINT", TTypeClass::Int32},
    {"TINYINT", TTypeClass::Int16},    {"INT2", TTypeClass::Int16},       {"SHORT", TTypeClass::Int16},
    {"REAL", TTypeClass::Float},       {"DOUBLE", TTypeClass::Float},     {"FLOAT8", TTypeClass::Float},
    {"DECIMAL", TTypeClass::Decimal},  {"NUMERIC", TTypeClass::Decimal},  {"NUMBER", TTypeClass::Decimal},
    {"MONEY", TTypeClass::Currency},
}};

} // namespace

QStringList TypeSuggestions(const QString& name)
{
    const QString upper = name.trimmed().toUpper();
    const auto word = std::find_if(ForeignWords.begin(), ForeignWords.end(),
                                   [&](const TForeignWord& w) { return upper == QLatin1String(w.Word); });
    QStringList near;
    for (const TFieldTypeInfo& type : FieldTypes) {
        if (!IsHeldFieldType(type.Type))
            continue;
        const QString typeName = QLatin1String(type.Name);
        // A foreign word brings every held type of its class, however different the spelling. Any
        // other name is taken as a typing error and matched by distance, with one step allowed for
        // each three letters of the type name but at least one: a 7-letter name allows 2 steps, a
        // 4-letter name 1.
        if (word != ForeignWords.end() ? type.Class == word->Class
                                       : Distance(upper, typeName) <= std::max<qsizetype>(1, typeName.size() / 3))
            near << typeName;
    }
    return near;
}

namespace {

// The sizes a type takes, as its kind answers: "size 0" for a type that takes
// none, "sizes 0 to N" for one with a largest size; empty for any other.
QString AcceptedSizes(TFieldType type)
{
    const TFieldKind& kind = FieldKind(type);
    constexpr int Probed = 1 << 16;
    int largest = 0;
    // Counts up from size 1 while sizes are accepted; size 0 itself is not asked. Reaching the
    // probe's end means no largest size was found, so no range is given.
    while (largest < Probed && kind.SizeAccepted(largest + 1))
        ++largest;
    if (largest == Probed)
        return {};
    // A size accepted after the first refused one means the sizes are no single range from 0. A
    // type taking just 16, for example, stops the first loop at 0 but is found here, and "size 0"
    // is not claimed.
    for (int size = largest + 1; size <= Probed; ++size)
        if (kind.SizeAccepted(size))
            return {};
    return largest == 0 ? QStringLiteral("size 0") : QStringLiteral("sizes 0 to %1").arg(largest);
}

} // namespace

// Warnings do not count, and an empty list has no errors.
bool HasErrors(const std::vector<TProblem>& problems)
{
    return std::any_of(problems.begin(), problems.end(), [](const TProblem& p) { return p.IsError(); });
}

QString SchemaProblemText(const TProblem& problem)
{
    switch (problem.Kind) {
    case TProblemKind::BlankLine:
        return QStringLiteral("blank line: every line that is not a comment must be a field line name,TYPE,size");
    case TProblemKind::SizeNotInteger:
        return QStringLiteral("size: ") + problem.Message;
    case TProblemKind::UnknownType: {
        QString text = QStringLiteral("unknown type %1").arg(Quoted(problem.Value));
        QStringList near = TypeSuggestions(problem.Value);
        if (near.isEmpty())
            return text;
        // The last name is taken off to be joined with "or": three suggestions read as "A, B or
        // C", a single one stands alone.
        const QString last = near.takeLast();
        return text + QStringLiteral(" (did you mean %1?)")
                          .arg(near.isEmpty() ? last : near.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last);
    }
    case TProblemKind::TypeNameShortened:
        return QStringLiteral("type %1 is read as %2, the type name it contains")
            .arg(Quoted(problem.Value), FieldTypeName(problem.Type));
    case TProblemKind::DuplicateName:
        return QStringLiteral("duplicate field name %1 (first on line %2)")
            .arg(Quoted(problem.Field), QString::number(problem.Earlier));
    case TProblemKind::SizeRefused: {
        const QString sizes = AcceptedSizes(problem.Type);
        // The four texts go in with one arg call, so a percent sign and digit in the value as
        // written are not taken for a placeholder.
        return QStringLiteral("invalid size %1 for type %2%3%4")
            .arg(problem.Value, FieldTypeName(problem.Type),
                 sizes.isEmpty() ? QString() : QStringLiteral(" (%1 takes %2)").arg(FieldTypeName(problem.Type), sizes),
                 problem.IsError() ? QStringLiteral("; no dataset can be created with it") : QString());
    }
    case TProblemKind::NotCreated:
        return QStringLiteral("cannot create the dataset: ") + problem.Message;
    case TProblemKind::NameMissing:
    case TProblemKind::NameTooLong:
    case TProblemKind::FieldRefused:
        return problem.Message;
    }
    return problem.Message;
}
