#include "cli/Progress.h"

#include <chrono>

namespace {

// Work shorter than this shows nothing.
constexpr qint64 DelayMs = 400;
constexpr int BarWidth = 30;

void ClearLine(TConsole& console)
{
    console.Err << "\r\033[K" << std::flush;
}

} // namespace

TProgress::TProgress(TConsole& console, QString label, std::uint64_t total)
    : FConsole(console), FLabel(std::move(label)), FTotal(total), FEnabled(console.Progress && total > 0)
{
    FTimer.start();
}

TProgress::~TProgress()
{
    if (FShown)
        ClearLine(FConsole);
}

void TProgress::Draw(std::uint64_t done)
{
    const qint64 now = FTimer.elapsed();
    if (now < DelayMs || now - FDrawnAt < 100)
        return;
    FDrawnAt = now;
    FShown = true;
    const std::uint64_t part = std::min(done, FTotal);
    const int filled = static_cast<int>(part * BarWidth / FTotal);
    const int percent = static_cast<int>(part * 100 / FTotal);
    const QString bar = QString(filled, u'#') + QString(BarWidth - filled, u' ');
    Write(FConsole.Err, QStringLiteral("\r%1 [%2] %3%").arg(FLabel, bar, QStringLiteral("%1").arg(percent, 3)));
    FConsole.Err.flush();
}

TBusyNote::TBusyNote(TConsole& console, const QString& label) : FConsole(console)
{
    if (!console.Progress)
        return;
    FThread = std::thread([this, label] {
        std::unique_lock lock(FMutex);
        if (FDone.wait_for(lock, std::chrono::milliseconds(DelayMs), [this] { return FFinished; }))
            return;
        FShown = true;
        Write(FConsole.Err, QStringLiteral("\r") + label + QStringLiteral("..."));
        FConsole.Err.flush();
    });
}

TBusyNote::~TBusyNote()
{
    if (!FThread.joinable())
        return;
    {
        std::lock_guard lock(FMutex);
        FFinished = true;
    }
    FDone.notify_one();
    FThread.join();
    if (FShown)
        ClearLine(FConsole);
}
