#include "cli/CsvRows.h"

#include "cli/CsvReader.h"
#include "cli/Progress.h"
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"
#include "engine/PacketRows.h"
#include "store/Columns.h"
#include "store/Utf8.h"

#include <QHash>
#include <QIODevice>

#include <string_view>

namespace {

QString Utf8Text(const TCsvCell& cell)
{
    return QString::fromUtf8(cell.Data, qsizetype(cell.Size));
}

constexpr std::size_t MaxProblems = 100;
// Rows read before the store makes room for the rest as they foretell.
constexpr int ForeseeAfter = 4096;

// Where one field's values go.
struct TPlan
{
    const TField* Field = nullptr;
    const TFieldKind* Kind = nullptr;
    TColumn* Column = nullptr;
};

// Reads the CSV's values straight into a new store in their stored form, each
// value checked once, as a packet reader does; the dataset adopts the store
// only when the whole file had no problem.
class TRowFiller
{
public:
    TRowFiller(TClientDataSet& dataSet, std::vector<TCsvProblem>& problems)
        : FRows(dataSet.Name()), FDataSet(dataSet), FProblems(problems)
    {
        std::vector<TField> fields;
        for (int f = 0; f < dataSet.FieldCount(); ++f)
            fields.push_back(dataSet.Fields(f));
        for (const TField& field : FRows.SetFields(fields))
            FPlans.push_back({&field, &FieldKind(field.DataType), &FRows.Store().Column(field.Index)});
    }

    void Record(int line, const std::vector<TCsvCell>& cells)
    {
        if (!FHeaderDone) {
            Header(line, cells);
            return;
        }
        if (cells.size() != FColumns.size()) {
            Problem(line, QStringLiteral("%1 values in a row, the header has %2 columns")
                              .arg(cells.size())
                              .arg(FColumns.size()));
            return;
        }
        // Once there is a problem nothing will be saved: values are only checked.
        const bool keep = !Failed();
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (const TPlan* plan = FColumns[c])
                Value(line, *plan, cells[c], keep);
        }
        if (Failed())
            return;
        for (const TPlan* plan : FUnfilled)
            AppendNull(*plan);
        FRows.EndRow();
        if (++FRowCount == ForeseeAfter)
            FForesee = true;
    }

    // After `bytes` of the file's `size` were read.
    void Read(std::uint64_t bytes, std::uint64_t size)
    {
        if (!FForesee || Failed() || bytes == 0 || size <= bytes)
            return;
        FForesee = false;
        FRows.Store().Foresee(static_cast<std::size_t>(static_cast<double>(FRowCount) * static_cast<double>(size) /
                                                       static_cast<double>(bytes)));
    }

    // Opens the dataset with the rows; only when there was no problem.
    void Hand()
    {
        FDataSet.LoadFromRows(FRows);
    }

    bool HeaderDone() const { return FHeaderDone; }
    bool Failed() const { return !FProblems.empty() || FMore > 0; }
    // Problems past the listed ones.
    int More() const { return FMore; }

private:
    void Header(int line, const std::vector<TCsvCell>& cells)
    {
        FHeaderDone = true;
        QHash<int, int> seen;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const QString name = Utf8Text(cells[c]);
            const int f = FDataSet.FieldIndex(name);
            if (f < 0) {
                Problem(line, QStringLiteral("unknown column '%1' (column %2): no field has this name")
                                  .arg(name, QString::number(c + 1)));
            } else if (seen.contains(f)) {
                Problem(line, QStringLiteral("column '%1' (column %2) repeats column %3")
                                  .arg(name, QString::number(c + 1), QString::number(seen.value(f) + 1)));
            } else {
                seen.insert(f, int(c));
            }
            FColumns.push_back(f < 0 || seen.value(f) != int(c) ? nullptr : &FPlans[std::size_t(f)]);
        }
        for (std::size_t f = 0; f < FPlans.size(); ++f) {
            if (!seen.contains(int(f)))
                FUnfilled.push_back(&FPlans[f]);
        }
    }

    static void AppendNull(const TPlan& plan)
    {
        if (plan.Kind->IsText())
            static_cast<TTextData&>(*plan.Column).AppendNullText();
        else
            plan.Column->AppendNoValue();
    }

    // An empty unquoted value is null; an empty quoted one an empty text, or
    // null for a field that is no text.
    void Value(int line, const TPlan& plan, const TCsvCell& cell, bool keep)
    {
        const TField& field = *plan.Field;
        const TFieldKind& kind = *plan.Kind;
        if (cell.Null || (cell.Size == 0 && !kind.IsText())) {
            if (keep)
                AppendNull(plan);
            return;
        }
        if (kind.IsText()) {
            std::size_t chars = 0;
            if (!Utf8::Check(cell.Data, cell.Size, chars))
                return Problem(line, QStringLiteral("the value for field '%1' is not valid UTF-8").arg(field.FieldName));
            if (!field.IsMemo() && chars > std::size_t(field.Size))
                return Refused(line, field, Utf8::Decode(QByteArrayView(cell.Data, qsizetype(cell.Size))));
            if (keep)
                static_cast<TTextData&>(*plan.Column).Append(cell.Data, cell.Size);
            return;
        }
        TStored stored;
        if (kind.Parse(field, std::string_view(cell.Data, cell.Size), stored) != TFit::Fits)
            return NotValid(line, field, cell);
        if (keep)
            plan.Column->AppendStored(stored);
    }

    // The dataset's own words for a text it would not take.
    void Refused(int line, const TField& field, const QString& text)
    {
        try {
            CheckFieldValue(field, text);
        } catch (const Exception& e) {
            return Problem(line, e.Message());
        }
        Problem(line, QStringLiteral("field '%1' cannot hold the value").arg(field.FieldName));
    }

    // The words of a value typed into the field.
    void NotValid(int line, const TField& field, const TCsvCell& cell)
    {
        try {
            ParseFieldText(field, Utf8Text(cell));
        } catch (const Exception& e) {
            return Problem(line, e.Message());
        }
        Problem(line, QStringLiteral("field '%1' cannot hold the value").arg(field.FieldName));
    }

    void Problem(int line, const QString& reason)
    {
        if (FProblems.size() < MaxProblems)
            FProblems.push_back({line, reason});
        else
            ++FMore;
    }

    TPacketRows FRows;
    TClientDataSet& FDataSet;
    std::vector<TCsvProblem>& FProblems;
    std::vector<TPlan> FPlans;             // one a field
    std::vector<const TPlan*> FColumns;    // the field of each CSV column; nullptr for one that is reported
    std::vector<const TPlan*> FUnfilled;   // fields without a column
    bool FHeaderDone = false;
    bool FForesee = false;
    int FRowCount = 0;
    int FMore = 0;
};

} // namespace

std::vector<TCsvProblem> AppendCsvRows(QIODevice& csv, TClientDataSet& dataSet, TConsole& console)
{
    std::vector<TCsvProblem> problems;
    TRowFiller filler(dataSet, problems);
    const std::uint64_t size = std::uint64_t(std::max<qint64>(csv.size(), 0));
    TProgress progress(console, QStringLiteral("reading rows"), size);
    const std::uint64_t known = csv.isSequential() ? 0 : size;
    int line = 0;
    const QString stopped = TCsvReader::Read(
        csv, [&filler](int at, const std::vector<TCsvCell>& cells) { filler.Record(at, cells); }, line,
        [&](std::uint64_t bytes) {
            filler.Read(bytes, known);
            progress.Update(bytes);
        });
    if (!stopped.isEmpty())
        problems.push_back({line, stopped});
    else if (!filler.HeaderDone())
        problems.push_back({1, QStringLiteral("no header row: the first line must name the columns")});
    if (filler.More() > 0)
        problems.push_back({0, QStringLiteral("%1 more problems not shown").arg(filler.More())});
    if (problems.empty())
        filler.Hand();
    return problems;
}
