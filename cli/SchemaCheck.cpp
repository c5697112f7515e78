#include "cli/SchemaCheck.h"

#include "core/FieldType.h"
#include "core/StringList.h"
#include "dataset/ClientDataSet.h"
#include "schema/CDSStringList.h"

#include <algorithm>

std::vector<TSchemaLine> ReadSchemaLines(const QString& fileName)
{
    // Every line, comments included, so that each keeps its number; the
    // comment rule is asked of the list class that owns it.
    TStringList all;
    all.LoadFromFile(fileName);
    TCommentedStringList rule;
    rule.SetCommentMarker(SchemaCommentMarker());
    std::vector<TSchemaLine> lines;
    for (int i = 0; i < all.Count(); ++i) {
        if (!rule.IsComment(all.Strings(i)))
            lines.push_back({i + 1, all.Strings(i)});
    }
    return lines;
}

namespace {

class TProblemList final : public TStructureObserver
{
public:
    void Problem(const TProblem& problem) override
    {
        if (problem.Kind == TProblemKind::NotCreated && HasErrors(Problems))
            return;
        Problems.push_back(problem);
    }
    std::vector<TProblem> Problems;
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
    return std::move(list.Problems);
}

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
    case TProblemKind::UnknownType:
        return QStringLiteral("unknown type %1").arg(Quoted(problem.Value));
    case TProblemKind::DuplicateName:
        return QStringLiteral("duplicate field name %1 (first on line %2)")
            .arg(Quoted(problem.Field), QString::number(problem.Earlier));
    case TProblemKind::SizeRefused:
        return QStringLiteral("invalid size %1 for type %2%3")
            .arg(problem.Value, FieldTypeName(problem.Type),
                 problem.IsError() ? QStringLiteral("; no dataset can be created with it") : QString());
    case TProblemKind::NotCreated:
        return QStringLiteral("cannot create the dataset: ") + problem.Message;
    case TProblemKind::NameMissing:
    case TProblemKind::NameTooLong:
    case TProblemKind::FieldRefused:
        return problem.Message;
    }
    return problem.Message;
}
