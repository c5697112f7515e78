#include "cli/CsvRows.h"

#include "cli/CsvReader.h"
#include "cli/Progress.h"
#include "core/Errors.h"
#include "dataset/ClientDataSet.h"

#include <QHash>
#include <QIODevice>

namespace {

QString Utf8(const TCsvCell& cell)
{
    return QString::fromUtf8(cell.Data, qsizetype(cell.Size));
}

bool IsText(const TField& field)
{
    return field.IsStringType() || field.IsMemo();
}

// Fills `text` from UTF-8 bytes reusing its buffer when they are ASCII, so
// that parsing a number or a date allocates nothing.
void AssignUtf8(QString& text, const TCsvCell& cell)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(cell.Data);
    text.resize(qsizetype(cell.Size));
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (std::size_t i = 0; i < cell.Size; ++i) {
        if (bytes[i] >= 0x80) {
            text = Utf8(cell);
            return;
        }
        out[i] = bytes[i];
    }
}

// A decoding that replaced a byte sequence hides a broken file.
bool DecodedWhole(const QString& text, const TCsvCell& cell)
{
    if (!text.contains(QChar::ReplacementCharacter))
        return true;
    return QByteArrayView(cell.Data, qsizetype(cell.Size)).contains("\xEF\xBF\xBD");
}

constexpr std::size_t MaxProblems = 100;

class TRowFiller
{
public:
    TRowFiller(TClientDataSet& dataSet, std::vector<TCsvProblem>& problems)
        : FDataSet(dataSet), FProblems(problems), FValues(std::size_t(dataSet.FieldCount())),
          FBuffers(std::size_t(dataSet.FieldCount()))
    {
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
        bool fits = true;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const int f = FColumns[c];
            if (f >= 0)
                fits = Value(line, FDataSet.Fields(f), cells[c], FValues[std::size_t(f)]) && fits;
        }
        if (!fits)
            return;
        try {
            if (Failed()) {
                // Nothing will be saved: the values are only checked, as appending would.
                for (std::size_t f = 0; f < FValues.size(); ++f)
                    CheckFieldValue(FDataSet.Fields(int(f)), FValues[f]);
            } else {
                FDataSet.AppendRecord(FValues);
            }
        } catch (const Exception& e) {
            Problem(line, e.Message());
        }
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
            const QString name = Utf8(cells[c]);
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
            FColumns.push_back(f < 0 || seen.value(f) != int(c) ? -1 : f);
        }
    }

    bool Value(int line, const TField& field, const TCsvCell& cell, TValue& value)
    {
        if (cell.Null || (cell.Size == 0 && !IsText(field))) {
            value = std::monostate{};
            return true;
        }
        try {
            if (IsText(field)) {
                // The value keeps the text: one string each, checked when appended.
                QString text = Utf8(cell);
                if (!DecodedWhole(text, cell))
                    throw EConvertError(
                        QStringLiteral("the value for field '%1' is not valid UTF-8").arg(field.FieldName));
                value = std::move(text);
            } else {
                QString& text = FBuffers[std::size_t(field.Index)];
                AssignUtf8(text, cell);
                value = ParseFieldText(field, text);
            }
            return true;
        } catch (const Exception& e) {
            Problem(line, e.Message());
            return false;
        }
    }

    void Problem(int line, const QString& reason)
    {
        if (FProblems.size() < MaxProblems)
            FProblems.push_back({line, reason});
        else
            ++FMore;
    }

    TClientDataSet& FDataSet;
    std::vector<TCsvProblem>& FProblems;
    std::vector<int> FColumns; // field of each column; -1 for one that is reported
    std::vector<TValue> FValues;
    std::vector<QString> FBuffers;
    bool FHeaderDone = false;
    int FMore = 0;
};

} // namespace

std::vector<TCsvProblem> AppendCsvRows(QIODevice& csv, TClientDataSet& dataSet, TConsole& console)
{
    std::vector<TCsvProblem> problems;
    TRowFiller filler(dataSet, problems);
    TProgress progress(console, QStringLiteral("reading rows"), std::uint64_t(std::max<qint64>(csv.size(), 0)));
    int line = 0;
    const QString stopped = TCsvReader::Read(
        csv, [&filler](int at, const std::vector<TCsvCell>& cells) { filler.Record(at, cells); }, line,
        [&progress](std::uint64_t bytes) { progress.Update(bytes); });
    if (!stopped.isEmpty())
        problems.push_back({line, stopped});
    else if (!filler.HeaderDone())
        problems.push_back({1, QStringLiteral("no header row: the first line must name the columns")});
    if (filler.More() > 0)
        problems.push_back({0, QStringLiteral("%1 more problems not shown").arg(filler.More())});
    return problems;
}
