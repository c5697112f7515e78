#pragma once

#include <QString>

#include <cstdint>

// How far a long read or write got. The formats draw nothing: a front end
// shows it (a bar on a terminal, a status line in the window).
class TProgressSink
{
public:
    virtual ~TProgressSink() = default;
    // A step of `total` units starts (bytes read, rows written); 0: unknown.
    virtual void Begin(const QString& label, std::uint64_t total) = 0;
    // Called for every row or block: keep it cheap.
    virtual void Advance(std::uint64_t done) = 0;
    virtual void End() = 0;
};

// One step told to a sink, if there is one; ended when destroyed.
class TProgressStep
{
public:
    TProgressStep(TProgressSink* sink, const QString& label, std::uint64_t total) : FSink(sink)
    {
        if (FSink)
            FSink->Begin(label, total);
    }
    ~TProgressStep()
    {
        if (FSink)
            FSink->End();
    }
    TProgressStep(const TProgressStep&) = delete;
    TProgressStep& operator=(const TProgressStep&) = delete;

    void Advance(std::uint64_t done)
    {
        if (FSink)
            FSink->Advance(done);
    }

private:
    TProgressSink* FSink;
};
