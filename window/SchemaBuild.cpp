/*
 * A schema file is read into numbered lines, the dataset is emptied of its old field definitions,
 * and BuildStructure fills it anew.
 */
#include "window/SchemaBuild.h"

#include "dataset/ClientDataSet.h"
#include "dataset/StructureBuilder.h"
#include "schema/CDSStringList.h"
#include "ui/StructureProblem.h"

#include <vector>

namespace {

// Create structure's answers to the build's problems, nothing more.
class SchemaObserver final : public TStructureObserver
{
public:
    void Problem(const TProblem& problem) override { AnswerStructureProblem(problem); }
};

} // namespace

void BuildFromSchema(TClientDataSet& dataSet, const QString& schemaFile)
{
    TCommentedStringList list;
    list.SetCommentMarker(SchemaCommentMarker());
    list.LoadFromFile(schemaFile);
    // Loading comes first: if it raises, the dataset is still open with its fields.
    dataSet.Close();
    dataSet.FieldDefs().Clear();
    std::vector<TSchemaLine> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back({i + 1, list.Strings(i)});
    SchemaObserver observer;
    BuildStructure(lines, dataSet, observer);
}
