// A CSV file read into a dataset by libcsv, and by the scanner whole and in
// two halves at once (the split threshold lowered to a few bytes, so that
// nearly every input is split): all must give the same problems at the same
// lines and the same rows. Each scanner engine is also fed the bytes in
// pieces and held to libcsv's records, lines and verdict. A file read
// without a problem is written as CSV and read back to the same values.

#include "FuzzSupport.h"
#include "formats/CsvRows.h"
#include "formats/CsvScanner.h"
#include "formats/Dump.h"

#include <QTemporaryFile>

namespace {

TField MakeField(const char* name, TFieldType type, int size = 0)
{
    TField field;
    field.FieldName = QString::fromLatin1(name);
    field.DataType = type;
    field.Size = size;
    return field;
}

// One field of each way a value is read: integer, short text, memo, decimal,
// date, date-time, float.
const std::vector<TField>& Fields()
{
    static const std::vector<TField> fields{MakeField("Id", ftInteger),     MakeField("Name", ftString, 8),
                                            MakeField("Note", ftMemo),      MakeField("Price", ftBCD, 2),
                                            MakeField("Day", ftDate),       MakeField("At", ftDateTime),
                                            MakeField("R", ftFloat)};
    return fields;
}

// The problems, each as "line: reason".
QStringList Read(const QByteArray& bytes, TClientDataSet& ds, std::uint64_t twoHalvesFrom,
                 TCsvEngine engine = TCsvEngine::Fastest)
{
    ds.CreateDataSet(Fields());
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush() || !file.seek(0))
        Fuzz::Fail(QStringLiteral("cannot write a temporary file"));
    TCsvReadOptions options;
    options.TwoHalvesFrom = twoHalvesFrom;
    options.Engine = engine;
    QStringList problems;
    for (const TCsvProblem& p : ReadCsvRows(file, ds, options).Problems)
        problems << QStringLiteral("%1: %2").arg(p.Line).arg(p.Reason);
    if (!problems.isEmpty() && ds.RecordCount() != 0)
        Fuzz::Fail(QStringLiteral("a file with problems left %1 rows").arg(ds.RecordCount()));
    return problems;
}

// Each record as its line and fields, then the verdict and where the parser stood.
struct TRecords
{
    QStringList Lines;

    void Field(const TCsvCell& cell)
    {
        const QByteArray bytes(cell.Data, qsizetype(cell.Size));
        Record += cell.Null ? QStringLiteral("|null") : u'|' + QString::fromLatin1(bytes.toPercentEncoding());
    }
    void EndRecord(std::uint64_t line)
    {
        Lines << QString::number(line) + Record;
        Record.clear();
    }
    QString Record;
};

// The bytes fed in pieces whose lengths follow from the bytes themselves.
template <typename TParser> QStringList Records(TParser& parser, const QByteArray& csv)
{
    TRecords sink;
    std::uint32_t cut = 2166136261u;
    qsizetype at = 0;
    bool parsed = true;
    while (at < csv.size() && parsed) {
        cut = (cut ^ std::uint8_t(csv[at])) * 16777619u;
        const qsizetype piece = std::min<qsizetype>(csv.size() - at, 1 + qsizetype(cut % 200));
        parsed = parser.Parse(csv.constData() + at, std::size_t(piece), sink);
        at += piece;
    }
    const bool finished = parsed && parser.Finish(sink);
    sink.Lines << QStringLiteral("%1 stop %2 ends %3")
                      .arg(!parsed ? "malformed" : finished ? "read" : "unclosed")
                      .arg(parsed ? 0 : parser.StopLine())
                      .arg(parser.RecordEnds());
    if (finished)
        sink.Lines << QStringLiteral("line %1").arg(parser.Line());
    return sink.Lines;
}

void CheckEngines(const QByteArray& csv)
{
    TCsvParser libcsv;
    const QStringList expected = Records(libcsv, csv);
    for (TCsvEngine engine : {TCsvEngine::Avx2, TCsvEngine::Sse2, TCsvEngine::Scalar}) {
        if (!CsvEngineRuns(engine))
            continue;
        TCsvScanner scanner(1, engine);
        const QStringList got = Records(scanner, csv);
        if (got != expected)
            Fuzz::Fail(QStringLiteral("libcsv: [") + expected.join(QStringLiteral("; ")) + QStringLiteral("]; ") +
                       QLatin1String(CsvEngineName(engine)) + QStringLiteral(": [") + got.join(QStringLiteral("; ")) +
                       u']');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray csv = Fuzz::Bytes(data, size);
    CheckEngines(csv);
    TClientDataSet reference, whole, halves;
    const QStringList problems = Read(csv, reference, UINT64_MAX, TCsvEngine::Libcsv);
    const auto compare = [&](TClientDataSet& ds, std::uint64_t twoHalvesFrom, const char* how) {
        const QStringList got = Read(csv, ds, twoHalvesFrom);
        if (got != problems)
            Fuzz::Fail(QStringLiteral("libcsv: [") + problems.join(QStringLiteral("; ")) + QStringLiteral("]; ") +
                       QLatin1String(how) + QStringLiteral(": [") + got.join(QStringLiteral("; ")) + u']');
        if (const QString difference = Fuzz::Difference(reference, ds); !difference.isEmpty())
            Fuzz::Fail(QLatin1String(how) + QStringLiteral(": ") + difference);
    };
    compare(whole, UINT64_MAX, "scanned whole");
    compare(halves, 4, "scanned in two halves");
    if (!problems.isEmpty())
        return 0;
    Fuzz::CheckLoaded(whole);

    QByteArray written;
    QBuffer buffer(&written);
    buffer.open(QIODevice::WriteOnly);
    WriteCsv(whole, buffer);
    TClientDataSet back;
    const QStringList backProblems = Read(written, back, 4);
    if (!backProblems.isEmpty())
        Fuzz::Fail(QStringLiteral("the written CSV was refused: ") + backProblems.join(QStringLiteral("; ")));
    if (const QString difference = Fuzz::Difference(whole, back); !difference.isEmpty())
        Fuzz::Fail(QStringLiteral("written and read back: ") + difference);
    return 0;
}
