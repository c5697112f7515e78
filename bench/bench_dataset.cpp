// Measures the client dataset: creating a wide structure, and filling a long
// one through AppendRecord and through Append/SetValue/Post. Prints time,
// peak memory (VmHWM) and the size of the values themselves.

#include "BenchMemory.h"
#include "dataset/ClientDataSet.h"

#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int DefinitionCount = 100000;
constexpr int RowCount = 1000000;

// Runs a phase in a child process of its own, so that neither its peak nor
// memory kept by the allocator from an earlier phase blurs the figures.
void RunApart(void (*phase)())
{
    // The child starts with a copy of the stdio buffer, so text still waiting in it would come out
    // twice, once from each process.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        phase();
        std::fflush(stdout);
        // `_exit` runs no exit handlers and no static destructors copied from the parent. It does
        // not flush stdio either, which is why the phase's output is flushed just before.
        _exit(0);
    }
    int status = 0;
    // The order of the tests matters: after a failed fork `waitpid` must not run, since a pid of
    // -1 means any child, and `WEXITSTATUS` means something only once `WIFEXITED` holds.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("phase failed\n");
}

double Mb(long long bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void CreateWideDataSet()
{
    // Taken in turn by `i % 8`, so each of the eight types gets 12,500 of the 100,000 definitions.
    static const TFieldType types[] = {ftInteger, ftString,   ftBCD,  ftDate,
                                       ftFloat,   ftCurrency, ftMemo, ftDateTime};
    TClientDataSet ds;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < DefinitionCount; ++i) {
        TFieldDef& def = ds.FieldDefs().AddFieldDef();
        def.SetName(QStringLiteral("Field_%1").arg(i));
        const TFieldType type = types[i % 8];
        def.SetDataType(type);
        if (type == ftString)
            def.SetSize(10);
        else if (type == ftBCD)
            def.SetSize(2);
    }
    // `restart` returns the time so far and begins again from zero, so the two figures do not
    // overlap.
    const qint64 defineMs = timer.restart();
    ds.CreateDataSet();
    const qint64 createMs = timer.elapsed();
    std::printf("create: %d definitions added in %lld ms; CreateDataSet in %lld ms (%d fields)\n",
                DefinitionCount, static_cast<long long>(defineMs), static_cast<long long>(createMs),
                ds.FieldCount());
}

std::unique_ptr<TClientDataSet> MakeRowDataSet()
{
    auto ds = std::make_unique<TClientDataSet>();
    // The order here fixes the field numbers: `MakeRow` fills row[0] to row[5] by position and has
    // to follow it.
    const struct
    {
        const char* Name;
        TFieldType Type;
        int Size;
    } defs[] = {{"Id", ftInteger, 0}, {"Name", ftString, 12}, {"Amount", ftBCD, 2},
                {"Day", ftDate, 0},   {"Ratio", ftFloat, 0},  {"Price", ftCurrency, 0}};
    for (const auto& d : defs) {
        TFieldDef& def = ds->FieldDefs().AddFieldDef();
        def.SetName(QString::fromLatin1(d.Name));
        def.SetDataType(d.Type);
        if (d.Size != 0)
            def.SetSize(d.Size);
    }
    ds->CreateDataSet();
    return ds;
}

// Row i of the test data, with a null now and then; adds the values' own size to `bytes`.
std::vector<TValue> MakeRow(int i, long long& bytes)
{
    // An element left unassigned is the null: Name stays so when i is a multiple of 17, Ratio when
    // it is a multiple of 23. A null adds nothing to `bytes`.
    std::vector<TValue> row(6);
    row[0] = std::int32_t(i);
    bytes += 4;
    if (i % 17 != 0) {
        const QString name = QStringLiteral("cust%1").arg(i % 1000000, 6, 10, QLatin1Char('0'));
        bytes += name.toUtf8().size();
        row[1] = name;
    }
    row[2] = TDecimal(static_cast<TDecimal::Int>(i) * 37 % 100000000 - 5000000, 2);
    bytes += 16;
    row[3] = QDate::fromJulianDay(2451545 + i % 20000);
    bytes += 4;
    if (i % 23 != 0) {
        row[4] = i * 0.25 + 0.1;
        bytes += 8;
    }
    // The cast has to come before the multiplication: in a 32-bit int the product would overflow
    // from i = 173,956 on. For i = 999,999 it is 12,344,987,655, and the remainder kept is
    // 344,987,655.
    row[5] = TDecimal(static_cast<TDecimal::Int>(i) * 12345 % 1000000000, 4);
    bytes += 8;
    return row;
}

void Report(const char* what, qint64 ms, long long baseKb, long long valueBytes)
{
    // Both figures are in kilobytes, so the growth is scaled by 1024 before it is divided by the
    // values' size in bytes.
    const long long peakKb = StatusKb("VmHWM:");
    const long long grownBytes = (peakKb - baseKb) * 1024;
    std::printf("%s: %d rows in %lld ms (%.0f rows/s); VmHWM %.1f MB, grown %.1f MB over %.1f MB before; "
                "values' own size %.1f MB; peak growth / values = %.2f\n",
                what, RowCount, static_cast<long long>(ms),
                RowCount * 1000.0 / static_cast<double>(qMax<qint64>(ms, 1)), Mb(peakKb * 1024),
                Mb(grownBytes), Mb(baseKb * 1024), Mb(valueBytes),
                static_cast<double>(grownBytes) / static_cast<double>(valueBytes));
}

void Check(const TClientDataSet& ds)
{
    long long bytes = 0;
    // Row 0 has both nulls, 17 only the null Name and 23 only the null Ratio; the middle and last
    // rows have none. `MakeRow` depends on nothing but i, so it can give the expected values
    // again.
    for (const int i : {0, 17, 23, RowCount / 2, RowCount - 1}) {
        const std::vector<TValue> row = MakeRow(i, bytes);
        for (int f = 0; f < ds.FieldCount(); ++f)
            if (!(ds.Cell(i, f) == row[static_cast<std::size_t>(f)])) {
                std::printf("  MISMATCH at row %d field %d\n", i, f);
                _exit(1);
            }
    }
}

// Fills a fresh dataset with RowCount rows, one `add` a row, and reports time
// and memory against the values' own size.
template <typename Add> void TimeFill(const char* label, Add add)
{
    // The dataset is made before the peak is reset and the base is read, so the growth reported is
    // that of the rows and not of the structure.
    auto ds = MakeRowDataSet();
    const bool reset = ResetPeak();
    const long long baseKb = StatusKb("VmRSS:");
    long long bytes = 0;
    QElapsedTimer timer;
    timer.start();
    // Making each row is inside the timed loop, so the time is that of `MakeRow` and `add`
    // together, in both ways of filling.
    for (int i = 0; i < RowCount; ++i)
        add(*ds, MakeRow(i, bytes));
    const qint64 ms = timer.elapsed();
    const QByteArray name = reset ? QByteArray(label)
                                  : QByteArray(label) + " (VmHWM not reset: includes earlier phases)";
    Report(name.constData(), ms, baseKb, bytes);
    // Checked after the report, so that reading the cells back touches neither the time nor the
    // peak.
    Check(*ds);
}

void FillByAppendRecord()
{
    TimeFill("AppendRecord", [](TClientDataSet& ds, const std::vector<TValue>& row) { ds.AppendRecord(row); });
}

void FillByAppendSetValuePost()
{
    TimeFill("Append/SetValue/Post", [](TClientDataSet& ds, const std::vector<TValue>& row) {
        ds.Append();
        // Nulls are not set at all: the field keeps what `Append` gave it, and `Check` later
        // expects a null there.
        for (int f = 0; f < 6; ++f)
            if (!IsNull(row[static_cast<std::size_t>(f)]))
                ds.SetValue(f, row[static_cast<std::size_t>(f)]);
        ds.Post();
    });
}

} // namespace

int main()
{
    std::printf("bench_dataset: peak memory is VmHWM of /proc/self/status, reset before each fill\n");
    RunApart(CreateWideDataSet);
    RunApart(FillByAppendRecord);
    RunApart(FillByAppendSetValuePost);
    return 0;
}
