// A CSV file read into a dataset whole and in two halves at once (the split
// threshold lowered to a few bytes, so that nearly every input is split):
// both must give the same problems at the same lines and the same rows. A
// file read without a problem is written as CSV and read back to the same
// values.

#include "FuzzSupport.h"
#include "formats/CsvRows.h"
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
QStringList Read(const QByteArray& bytes, TClientDataSet& ds, std::uint64_t twoHalvesFrom)
{
    ds.CreateDataSet(Fields());
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush() || !file.seek(0))
        Fuzz::Fail(QStringLiteral("cannot write a temporary file"));
    TCsvReadOptions options;
    options.TwoHalvesFrom = twoHalvesFrom;
    QStringList problems;
    for (const TCsvProblem& p : ReadCsvRows(file, ds, options).Problems)
        problems << QStringLiteral("%1: %2").arg(p.Line).arg(p.Reason);
    if (!problems.isEmpty() && ds.RecordCount() != 0)
        Fuzz::Fail(QStringLiteral("a file with problems left %1 rows").arg(ds.RecordCount()));
    return problems;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray csv = Fuzz::Bytes(data, size);
    TClientDataSet whole, halves;
    const QStringList problems = Read(csv, whole, UINT64_MAX);
    const QStringList halvesProblems = Read(csv, halves, 4);
    if (halvesProblems != problems)
        Fuzz::Fail(QStringLiteral("whole: [%1]; in two halves: [%2]")
                       .arg(problems.join(QStringLiteral("; ")), halvesProblems.join(QStringLiteral("; "))));
    if (const QString difference = Fuzz::Difference(whole, halves); !difference.isEmpty())
        Fuzz::Fail(QStringLiteral("in two halves: ") + difference);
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
