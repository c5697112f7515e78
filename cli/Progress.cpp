/*
 * Draws one status line on the error stream, either a percentage bar or a note that appears after
 * a delay. Both go through TStatusLine, which cuts the text to the terminal's width, skips a
 * redraw of the same text and erases only what it has drawn. The bar is drawn on the caller's
 * thread, the note on a thread of its own that the destructor wakes and joins.
 */
#include "cli/Progress.h"

#include "cli/TerminalCells.h"

#include <chrono>

namespace {

// Redraws at most this often.
constexpr qint64 RedrawMs = 100;
// A terminal that does not tell its width.
constexpr int DefaultWidth = 80;
// Narrower than this, the bar goes and the percentage stays.
constexpr int MinBar = 5;

} // namespace

int TStatusLine::Cells() const
{
    const int width = FConsole.ErrWidth ? FConsole.ErrWidth() : 0;
    return std::max(1, (width > 0 ? width : DefaultWidth) - 1);
}

void TStatusLine::Show(const QString& text)
{
    const TTerminalCells cells;
    int used = 0;
    const QString fitting = text.first(cells.Fitting(text, Cells(), used));
    if (FShown && fitting == FDrawn)
        return;
    FDrawn = fitting;
    FShown = true;
    Write(FConsole.Err, QStringLiteral("\r") + fitting + QStringLiteral("\033[K"));
    FConsole.Err.flush();
}

void TStatusLine::Clear()
{
    if (!FShown)
        return;
    FShown = false;
    FDrawn.clear();
    FConsole.Err << "\r\033[K" << std::flush;
}

QString ProgressText(const QString& label, std::uint64_t done, std::uint64_t total, int cells)
{
    const std::uint64_t part = std::min(done, total);
    const int percent = total > 0 ? static_cast<int>(part * 100 / total) : 0;
    const QString number = QStringLiteral("%1%").arg(percent, 3);
    // "[", the bar, "] ", the number; before them the label and a blank,
    // which go first when short of room.
    const int frame = 3 + static_cast<int>(number.size());
    const TTerminalCells measure;
    QString head = label;
    // With 79 cells, a 12-cell label and a 4-character number, the frame takes 7 and the bar gets
    // 59. With 24 cells only 4 would be left, so the label goes and the bar gets 17.
    int bar = cells - frame - measure.Of(label) - 1;
    if (bar < MinBar) {
        head.clear();
        bar = cells - frame;
    }
    if (bar < MinBar)
        return number;
    const int filled = total > 0 ? static_cast<int>(part * std::uint64_t(bar) / total) : 0;
    return (head.isEmpty() ? QString() : head + u' ') + u'[' + QString(filled, u'#') + QString(bar - filled, u' ') +
           QStringLiteral("] ") + number;
}

TProgress::TProgress(TConsole& console, QString label, std::uint64_t total)
    : FConsole(console), FLabel(std::move(label)), FTotal(total), FEnabled(console.Progress && total > 0),
      FLine(console)
{
    FTimer.start();
}

TProgress::~TProgress()
{
    FLine.Clear();
}

void TProgress::Draw(std::uint64_t done)
{
    const qint64 now = FTimer.elapsed();
    // FDrawnAt is -1 until the first drawing, which therefore waits for the delay alone.
    if (now < FConsole.ProgressDelayMs || (FDrawnAt >= 0 && now - FDrawnAt < RedrawMs))
        return;
    FDrawnAt = now;
    FLine.Show(ProgressText(FLabel, done, FTotal, FLine.Cells()));
}

TBusyNote::TBusyNote(TConsole& console, const QString& label) : FLine(console)
{
    if (!console.Progress)
        return;
    FThread = std::thread([this, label, delay = console.ProgressDelayMs] {
        std::unique_lock lock(FMutex);
        // True when the destructor set FFinished within the delay, so a short step shows nothing.
        if (FDone.wait_for(lock, std::chrono::milliseconds(delay), [this] { return FFinished; }))
            return;
        FLine.Show(label + QStringLiteral("..."));
    });
}

TBusyNote::~TBusyNote()
{
    if (!FThread.joinable())
        return;
    {
        // Without the lock the thread could test FFinished, miss the notification and sleep out
        // the whole delay.
        std::lock_guard lock(FMutex);
        FFinished = true;
    }
    FDone.notify_one();
    // Once joined, the thread no longer touches FLine, so clearing it needs no lock.
    FThread.join();
    FLine.Clear();
}
