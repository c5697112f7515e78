#pragma once

#include "cli/Console.h"
#include "formats/Progress.h"

#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

// One line on stderr that fits the terminal's width, redrawn in place
// ("\r", the text, erase to the end) and erased when done.
class TStatusLine
{
public:
    explicit TStatusLine(TConsole& console) : FConsole(console) {}
    // The cells the line may take now: one less than the terminal's width, so
    // that the cursor never reaches the last column and wraps.
    int Cells() const;
    // Draws the text, cut to fit; nothing when it is what is shown already.
    void Show(const QString& text);
    void Clear();
    bool Shown() const { return FShown; }

private:
    TConsole& FConsole;
    QString FDrawn;
    bool FShown = false;
};

// "label [####    ]  42%" in the width of the terminal.
QString ProgressText(const QString& label, std::uint64_t done, std::uint64_t total, int cells);

// A progress bar on stderr for work that runs longer than a moment; draws
// nothing unless the console allows it. Cleared when destroyed.
class TProgress
{
public:
    TProgress(TConsole& console, QString label, std::uint64_t total);
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    // Cheap enough to call for every row.
    void Update(std::uint64_t done)
    {
        if (FEnabled)
            Draw(done);
    }

private:
    void Draw(std::uint64_t done);

    TConsole& FConsole;
    QString FLabel;
    std::uint64_t FTotal;
    bool FEnabled;
    TStatusLine FLine;
    qint64 FDrawnAt = -1;
    QElapsedTimer FTimer;
};

// The formats' progress as a bar on the console, one step at a time.
class TConsoleProgress final : public TProgressSink
{
public:
    explicit TConsoleProgress(TConsole& console) : FConsole(console) {}
    void Begin(const QString& label, std::uint64_t total) override
    {
        FBar.reset();
        FBar.emplace(FConsole, label, total);
    }
    void Advance(std::uint64_t done) override
    {
        if (FBar)
            FBar->Update(done);
    }
    void End() override { FBar.reset(); }

private:
    TConsole& FConsole;
    std::optional<TProgress> FBar;
};

// For a step that reports no progress of its own (reading or writing a
// packet): after a moment, a line saying what is going on until the step ends.
class TBusyNote
{
public:
    TBusyNote(TConsole& console, const QString& label);
    ~TBusyNote();
    TBusyNote(const TBusyNote&) = delete;
    TBusyNote& operator=(const TBusyNote&) = delete;

private:
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FFinished = false;
    TStatusLine FLine;
    std::thread FThread;
};
