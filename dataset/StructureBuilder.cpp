/*
 * Turns schema lines into field definitions and then into a created dataset, reporting to the
 * observer as it goes. Each line is parsed, added to the dataset's definitions and checked against
 * what the engine accepts, and a problem in one line does not stop the next from being examined.
 * Only lines that fail to parse prevent the attempt to create the dataset; after other problems
 * CreateDataSet still runs, and its outcome decides the result.
 */
#include "dataset/StructureBuilder.h"

#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "dataset/FieldDefAdd.h"
#include "engine/FieldBuilder.h"

#include <optional>

namespace {

TProblem LineProblem(TProblemKind kind, const TSchemaLine& line, const TFieldDefRec& rec)
{
    TProblem problem;
    problem.Kind = kind;
    problem.Line = line.Number;
    problem.Field = rec.Name;
    problem.Type = rec.DataType;
    return problem;
}

} // namespace

bool BuildStructure(const std::vector<TSchemaLine>& lines, TClientDataSet& dataSet, TStructureObserver& observer)
{
    TFieldDefs& defs = dataSet.FieldDefs();
    // The line each definition came from, by position; 0 for those made before.
    std::vector<int> defLines(std::size_t(defs.Count()), 0);
    bool passedOver = false;
    TFieldDefRec rec;
    for (const TSchemaLine& line : lines) {
        observer.LineStarting(line);
        try {
            ParseFieldLine(line.Text, rec);
        } catch (const EConvertError& e) {
            const bool blank = line.Text.trimmed().isEmpty();
            TProblem problem =
                LineProblem(blank ? TProblemKind::BlankLine : TProblemKind::SizeNotInteger, line, rec);
            // The size did not convert, so its text is taken from the line itself.
            problem.Value = SplitFieldLine(line.Text)[2];
            problem.Message = e.Message();
            passedOver = true;
            observer.Problem(problem);
            observer.LineDone(line);
            continue;
        }
        observer.Adding(rec);

        std::optional<TProblem> sizeRefused;
        try {
            AddFieldDefinition(defs, rec.Name, rec.DataType, rec.Size);
        } catch (const EComponentError& e) {
            TProblem problem = LineProblem(TProblemKind::DuplicateName, line, rec);
            problem.Value = rec.Name;
            problem.Message = e.Message();
            // Looked up before defLines grows. A first definition that predates these lines gives
            // 0, as does a name that is not found.
            const int first = defs.IndexOf(rec.Name);
            problem.Earlier = first >= 0 && std::size_t(first) < defLines.size() ? defLines[std::size_t(first)] : 0;
            defLines.resize(std::size_t(defs.Count()), line.Number);
            observer.Problem(problem);
            observer.LineDone(line);
            continue;
        } catch (const Exception& e) {
            // Held back rather than reported, because the engine check below may still raise its
            // severity. The definition stays in the list.
            sizeRefused = LineProblem(TProblemKind::SizeRefused, line, rec);
            sizeRefused->Severity = TProblemSeverity::Warning;
            sizeRefused->Value = QString::number(rec.Size);
            sizeRefused->Message = e.Message();
        }
        defLines.resize(std::size_t(defs.Count()), line.Number);

        std::optional<TProblem> fieldRefused;
        if (rec.DataType == ftUnknown) {
            fieldRefused = LineProblem(TProblemKind::UnknownType, line, rec);
            fieldRefused->Value = SplitFieldLine(line.Text)[1];
            fieldRefused->Message = QStringLiteral("Unknown field type '%1'").arg(fieldRefused->Value);
        } else {
            // The size as stored, a refused one included, is what creation hands on.
            fieldRefused = FieldBuilder::Refusal(rec.Name, rec.DataType, defs[defs.Count() - 1].Size());
            // Refusal is not given the line, so its number is added here.
            if (fieldRefused)
                fieldRefused->Line = line.Number;
        }
        // Other kinds, such as an unknown type, are separate faults of the line and are reported
        // beside the size warning.
        if (sizeRefused && fieldRefused && fieldRefused->Kind == TProblemKind::FieldRefused) {
            // The engine refuses the very size the definition refused: one problem, an error.
            sizeRefused->Severity = TProblemSeverity::Error;
            fieldRefused.reset();
        }
        if (sizeRefused)
            observer.Problem(*sizeRefused);
        if (fieldRefused)
            observer.Problem(*fieldRefused);
        observer.LineDone(line);
    }
    if (passedOver)
        return false;

    observer.Creating();
    try {
        // Definitions made so far are left in place when this raises.
        dataSet.CreateDataSet();
    } catch (const Exception& e) {
        TProblem problem;
        problem.Kind = TProblemKind::NotCreated;
        problem.Message = e.Message();
        observer.Problem(problem);
        return false;
    }
    observer.Created();
    return true;
}
