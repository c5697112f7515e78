// Measures the grid's data source: the time to answer a cell and a header over
// a dataset of 1,000,000 rows and one of 10,000 columns. Prints figures only.

#include "BenchMemory.h"
#include "dataset/ClientDataSet.h"
#include "model/DataSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <random>

namespace {

void AddField(TClientDataSet& dataSet, const QString& name, TFieldType type, int size = 0)
{
    TFieldDef& def = dataSet.FieldDefs().AddFieldDef();
    def.SetName(name);
    def.SetDataType(type);
    def.SetSize(size);
}

// Asks the model for `calls` random cells and prints the time per call.
void TimeCells(const char* label, const TDataSource& source, int calls)
{
    // The fixed seed makes every run ask for the same sequence of cells, so that figures of two
    // runs can be compared.
    std::mt19937 random(12345);
    // Both bounds are inclusive, hence the -1. The source must have at least one row and one
    // column, since a range from 0 to -1 is not allowed.
    std::uniform_int_distribution<int> row(0, source.rowCount() - 1);
    std::uniform_int_distribution<int> column(0, source.columnCount() - 1);
    qsizetype characters = 0; // keeps the calls from being optimised away
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i)
        characters += source.data(source.index(row(random), column(random))).toString().size();
    const double ns = double(timer.nsecsElapsed()) / calls;
    std::printf("%-44s %9.0f ns/call  (%d calls, %lld chars)\n", label, ns, calls, (long long)characters);

    // Restarted after the print, so that the output is not counted in the header figure.
    timer.restart();
    for (int i = 0; i < calls; ++i) {
        characters += source.headerData(row(random), Qt::Vertical).toString().size();
        characters += source.headerData(column(random), Qt::Horizontal).toString().size();
    }
    // Each pass asks for two headers, so the time is divided by the passes and then by 2.
    std::printf("%-44s %9.0f ns/call\n", "  headers (one vertical + one horizontal)",
                double(timer.nsecsElapsed()) / calls / 2);
}

void ManyRows(int rows)
{
    TClientDataSet dataSet;
    AddField(dataSet, QStringLiteral("Name"), ftString, 20);
    AddField(dataSet, QStringLiteral("Age"), ftInteger);
    AddField(dataSet, QStringLiteral("Price"), ftBCD, 2);
    AddField(dataSet, QStringLiteral("Born"), ftDate);
    AddField(dataSet, QStringLiteral("Notes"), ftMemo);
    dataSet.CreateDataSet();
    // Attached before the filling, so the time of the appends includes whatever the model does for
    // each new row.
    TDataSource source(&dataSet);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rows; ++i)
        dataSet.AppendRecord({QStringLiteral("Name %1").arg(i), std::int32_t(i % 100),
                              TDecimal(TDecimal::Int(i) * 7, 2), QDate(2000, 1, 1).addDays(i % 9000),
                              QStringLiteral("line one\nline two")});
    std::printf("%d rows appended with the model attached:     %.2f s\n", rows, timer.elapsed() / 1000.0);
    TimeCells("data() random cell, 1,000,000 rows x 5", source, 1000000);

    // Editing near the top shifts every later row in the views: the model's part.
    dataSet.SetRecNo(1);
    timer.restart();
    // `Cancel` takes back the row that `Insert` opened, so every pass works on the same number of
    // rows.
    for (int i = 0; i < 1000; ++i) {
        dataSet.Insert();
        dataSet.Cancel();
    }
    // The first division turns nanoseconds into microseconds, the second shares them among the
    // 1000 passes.
    std::printf("%-44s %9.1f us/op\n", "Insert+Cancel at row 1 of 1,000,000",
                timer.nsecsElapsed() / 1000.0 / 1000);
}

void ManyColumns(int columns)
{
    TClientDataSet dataSet;
    // Even columns are strings of size 12, odd ones integers of size 0; the values below alternate
    // in the same way and must stay in step.
    for (int i = 0; i < columns; ++i)
        AddField(dataSet, QStringLiteral("Field%1").arg(i), i % 2 ? ftInteger : ftString, i % 2 ? 0 : 12);
    // Started after the definitions are added: the figure covers `CreateDataSet` and the making of
    // the source only.
    QElapsedTimer timer;
    timer.start();
    dataSet.CreateDataSet();
    TDataSource source(&dataSet);
    std::printf("%d columns created:                         %.2f s\n", columns, timer.elapsed() / 1000.0);
    std::vector<TValue> values(static_cast<std::size_t>(columns));
    // One row is built once and appended 100 times. Both branches name `TValue`, because the
    // conditional needs a common type for an integer and a text.
    for (int i = 0; i < columns; ++i)
        values[static_cast<std::size_t>(i)] =
            i % 2 ? TValue(std::int32_t(i)) : TValue(QStringLiteral("v%1").arg(i));
    for (int r = 0; r < 100; ++r)
        dataSet.AppendRecord(values);
    TimeCells("data() random cell, 100 rows x 10,000", source, 1000000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ManyRows(1000000);
    ManyColumns(10000);
    // The peak is not reset between the two parts, so this is the highest of the whole run.
    std::printf("peak RSS: %s\n", qPrintable(QStringLiteral("%1 kB").arg(StatusKb("VmHWM:"))));
    return 0;
}
