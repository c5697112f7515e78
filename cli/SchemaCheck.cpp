#include "cli/SchemaCheck.h"

#include "core/Errors.h"
#include "core/StringList.h"
#include "dataset/ClientDataSet.h"
#include "dataset/FieldDefAdd.h"
#include "schema/CDSStringList.h"
#include "schema/FieldLine.h"

#include <algorithm>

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

QString Quoted(const QString& text)
{
    return u'\'' + text + u'\'';
}

// The engine's verdict on one definition alone, or an empty text.
QString EngineRefusal(const TFieldDefRec& rec)
{
    TClientDataSet scratch;
    scratch.SetName(QString());
    try {
        AddFieldDefinition(scratch.FieldDefs(), rec.Name, rec.DataType, rec.Size);
    } catch (const Exception&) {
        // A size refused when set is still stored and goes to the engine, as in the window.
    }
    try {
        scratch.CreateDataSet();
    } catch (const Exception& e) {
        // The engine puts the dataset's name, empty here, in front of some refusals.
        QString message = e.Message();
        if (message.startsWith(QStringLiteral(": ")))
            message.remove(0, 2);
        return message;
    }
    return {};
}

} // namespace

std::vector<TSchemaProblem> BuildSchema(const std::vector<TSchemaLine>& lines, TClientDataSet& dataSet)
{
    std::vector<TSchemaProblem> problems;
    TFieldDefs& defs = dataSet.FieldDefs();
    // Line of each definition, by position, to point back at the first of two names.
    std::vector<int> defLines;
    for (const TSchemaLine& line : lines) {
        TFieldDefRec rec;
        try {
            ParseFieldLine(line.Text, rec);
        } catch (const EConvertError& e) {
            const QString reason = line.Text.trimmed().isEmpty()
                                       ? QStringLiteral("blank line: every line that is not a comment must be "
                                                        "a field line name,TYPE,size")
                                       : QStringLiteral("size: ") + e.Message();
            problems.push_back({line.Number, reason, false});
            continue;
        }
        bool sizeRefused = false;
        try {
            AddFieldDefinition(defs, rec.Name, rec.DataType, rec.Size);
        } catch (const EComponentError&) {
            const int first = defs.IndexOf(rec.Name);
            // The definition stays behind with a generated name and no type,
            // which the engine then refuses: no dataset either.
            const int firstLine = first >= 0 && first < int(defLines.size()) ? defLines[std::size_t(first)] : 0;
            problems.push_back({line.Number,
                                QStringLiteral("duplicate field name %1 (first on line %2)")
                                    .arg(Quoted(rec.Name), QString::number(firstLine)),
                                false});
            defLines.resize(std::size_t(defs.Count()), line.Number);
            continue;
        } catch (const Exception&) {
            sizeRefused = true;
            problems.push_back({line.Number,
                                QStringLiteral("invalid size %1 for type %2")
                                    .arg(QString::number(rec.Size), FieldTypeName(rec.DataType)),
                                true});
        }
        defLines.resize(std::size_t(defs.Count()), line.Number);
        if (rec.DataType == ftUnknown) {
            problems.push_back(
                {line.Number, QStringLiteral("unknown type %1").arg(Quoted(SplitFieldLine(line.Text)[1])), false});
            continue;
        }
        const QString refusal = EngineRefusal(rec);
        if (refusal.isEmpty())
            continue;
        if (sizeRefused) {
            // The size the window refused in a notice then fails the creation: one problem, an error.
            problems.back().Reason += QStringLiteral("; no dataset can be created with it");
            problems.back().Notice = false;
        } else {
            problems.push_back({line.Number, refusal, false});
        }
    }
    if (HasErrors(problems))
        return problems;
    try {
        dataSet.CreateDataSet();
    } catch (const Exception& e) {
        problems.push_back({0, QStringLiteral("cannot create the dataset: ") + e.Message(), false});
    }
    return problems;
}

bool HasErrors(const std::vector<TSchemaProblem>& problems)
{
    return std::any_of(problems.begin(), problems.end(), [](const TSchemaProblem& p) { return !p.Notice; });
}
