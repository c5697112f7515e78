// The dataset window on a packet of many rows (1,000,000 x 9 fields unless a
// count is given): the time from Open to the first painted page beside
// TClientDataSet::LoadFromFile of the same file alone, the cost of painting a
// page at the first and at the last row, and the peak memory beside the
// dataset's own. Run headless: QT_QPA_PLATFORM=offscreen bench_window [ROWS].

#include "BenchMemory.h"
#include "dataset/ClientDataSet.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "window/DataSetWindow.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimeZone>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QUndoStack>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

void AddField(TClientDataSet& dataSet, const QString& name, TFieldType type, int size = 0)
{
    TFieldDef& def = dataSet.FieldDefs().AddFieldDef();
    def.SetName(name);
    def.SetDataType(type);
    def.SetSize(size);
}

// Row i holds values made from i, or from i modulo `period` when one is given.
void WritePacket(const QString& path, int rows, int period = 0)
{
    TClientDataSet dataSet;
    AddField(dataSet, QStringLiteral("Name"), ftString, 20);
    AddField(dataSet, QStringLiteral("Age"), ftInteger);
    AddField(dataSet, QStringLiteral("Score"), ftFloat);
    AddField(dataSet, QStringLiteral("Price"), ftBCD, 2);
    AddField(dataSet, QStringLiteral("Born"), ftDate);
    AddField(dataSet, QStringLiteral("Starts"), ftTime);
    AddField(dataSet, QStringLiteral("Seen"), ftDateTime);
    AddField(dataSet, QStringLiteral("Count"), ftSmallint);
    AddField(dataSet, QStringLiteral("City"), ftString, 30);
    dataSet.CreateDataSet();
    const QDate day(2020, 1, 1);
    const QDateTime seen(day, QTime(12, 0), Qt::UTC);
    for (int row = 0; row < rows; ++row) {
        const int i = period > 0 ? row % period : row;
        dataSet.AppendRecord({QStringLiteral("Person %1").arg(i), i % 100, i * 0.5, *TDecimal::FromString(QStringLiteral("%1.25").arg(i % 1000)),
                              day.addDays(i % 3000), QTime(8, 0).addSecs(i % 3600), seen.addSecs(i),
                              std::int32_t(i % 30000), QStringLiteral("City %1").arg(i % 500)});
    }
    dataSet.SaveToFile(path, TDataPacketFormat::Binary);
}

double BestLoadMs(const QString& path, long long& datasetKb)
{
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const long long before = StatusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        TClientDataSet dataSet;
        dataSet.LoadFromFile(path);
        best = std::min(best, timer.nsecsElapsed() / 1e6);
        datasetKb = StatusKb("VmRSS:") - before;
    }
    return best;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct TPaintCost
{
    double WallMs = 0;
    double CpuMs = 0;
};

TPaintCost Paint(TDBGrid* grid, int times)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = ThreadCpuMs();
    for (int i = 0; i < times; ++i)
        grid->viewport()->repaint();
    return {timer.nsecsElapsed() / 1e6 / times, (ThreadCpuMs() - cpu) / times};
}

// The characters of the cells a page shows: painting costs by them, whatever the row.
long long PageChars(TDBGrid* grid)
{
    const int first = grid->rowAt(0);
    int last = grid->rowAt(grid->viewport()->height() - 1);
    if (last < 0)
        last = grid->model()->rowCount() - 1;
    const int lastColumn = grid->columnAt(grid->viewport()->width() - 1);
    long long chars = 0;
    for (int r = first; r >= 0 && r <= last; ++r)
        for (int c = 0; c < grid->model()->columnCount() && (lastColumn < 0 || c <= lastColumn); ++c)
            chars += grid->model()->index(r, c).data().toString().size();
    return chars;
}

struct TPages
{
    TPaintCost Top;
    TPaintCost Bottom;
    long long TopChars = 0;
    long long BottomChars = 0;
};

// The first and the last page in turn, so that what else the machine does
// weighs on both alike; thread CPU time leaves out the time other programs take.
TPages PaintPages(TDBGrid* grid)
{
    constexpr int rounds = 10;
    constexpr int paints = 10;
    TPages pages;
    for (int round = 0; round < rounds; ++round) {
        grid->scrollToTop();
        QCoreApplication::processEvents();
        const TPaintCost a = Paint(grid, paints);
        pages.TopChars = PageChars(grid);
        grid->scrollToBottom();
        QCoreApplication::processEvents();
        const TPaintCost b = Paint(grid, paints);
        pages.BottomChars = PageChars(grid);
        pages.Top.WallMs += a.WallMs / rounds;
        pages.Top.CpuMs += a.CpuMs / rounds;
        pages.Bottom.WallMs += b.WallMs / rounds;
        pages.Bottom.CpuMs += b.CpuMs / rounds;
    }
    return pages;
}

} // namespace

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.cds"));
    WritePacket(path, rows);
    std::printf("packet: %d rows x 9 fields, %lld bytes\n", rows, static_cast<long long>(QFileInfo(path).size()));

    // Qt's own baseline: an application with one empty window shown.
    {
        DataSetWindow empty;
        empty.show();
        QCoreApplication::processEvents();
        empty.Grid()->viewport()->repaint();
    }
    QCoreApplication::processEvents();
    long long datasetKb = 0;
    const double loadMs = BestLoadMs(path, datasetKb);
    const long long baselineKb = StatusKb("VmRSS:");
    std::printf("TClientDataSet::LoadFromFile alone   %9.1f ms (best of 3); the dataset takes %lld KiB\n", loadMs,
                datasetKb);
    std::printf("Qt baseline (resident, window shown)  %9lld KiB\n", baselineKb);

    double firstPaintMs = 1e300;
    DataSetWindow* kept = nullptr;
    for (int run = 0; run < 3; ++run) {
        ResetPeak();
        QElapsedTimer timer;
        timer.start();
        DataSetWindow* window = DataSetWindow::OpenFile(path);
        QEventLoop loop;
        QObject::connect(window, &DataSetWindow::Loaded, &loop, [&](bool ok) {
            if (ok)
                window->Grid()->viewport()->repaint();
            firstPaintMs = std::min(firstPaintMs, timer.nsecsElapsed() / 1e6);
            loop.quit();
        });
        loop.exec();
        if (run < 2) {
            window->UndoStack().setClean();
            delete window;
            QCoreApplication::processEvents();
        } else {
            kept = window;
        }
    }
    const long long peakKb = StatusKb("VmHWM:");
    std::printf("Open to first painted page            %9.1f ms (best of 3), %.2fx the load alone\n", firstPaintMs,
                firstPaintMs / loadMs);

    const TPages pages = PaintPages(kept->Grid());
    std::printf("painting a page at the first row      %9.3f ms CPU, %.3f ms wall; %lld characters shown\n",
                pages.Top.CpuMs, pages.Top.WallMs, pages.TopChars);
    std::printf("painting a page at the last row       %9.3f ms CPU (%.2fx), %.3f ms wall (%.2fx); %lld characters "
                "shown (%.2fx)\n",
                pages.Bottom.CpuMs, pages.Bottom.CpuMs / pages.Top.CpuMs, pages.Bottom.WallMs,
                pages.Bottom.WallMs / pages.Top.WallMs, pages.BottomChars,
                double(pages.BottomChars) / double(pages.TopChars));
    std::printf("peak resident with the file open      %9lld KiB: %lld over the baseline, %.2fx the dataset\n",
                peakKb, peakKb - baselineKb, double(peakKb - baselineKb) / double(datasetKb));
    delete kept;

    // The same ten rows over and over: the first and the last page show the
    // same texts, so only the row's place can make a difference.
    const QString repeated = dir.filePath(QStringLiteral("repeated.cds"));
    WritePacket(repeated, rows, 10);
    DataSetWindow* same = DataSetWindow::OpenFile(repeated);
    {
        QEventLoop loop;
        QObject::connect(same, &DataSetWindow::Loaded, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const TPages control = PaintPages(same->Grid());
    std::printf("the same texts at the first/last row  %9.3f / %.3f ms CPU (%.2fx); %lld / %lld characters shown\n",
                control.Top.CpuMs, control.Bottom.CpuMs, control.Bottom.CpuMs / control.Top.CpuMs, control.TopChars,
                control.BottomChars);
    same->UndoStack().setClean();
    delete same;
    return 0;
}
