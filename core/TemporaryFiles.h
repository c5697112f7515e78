#pragma once

#include <QString>

class QTemporaryFile;

// Temporary files that must not outlive the program when a signal ends it
// (SIGINT, SIGTERM, SIGHUP): whoever makes one names it here while it
// exists, and the program's handler calls RemoveTemporaryFiles. A handler
// may call only async-signal-safe functions, so each path is kept as bytes,
// ready for unlink.
class TRemovedOnSignal
{
public:
    TRemovedOnSignal() = default;
    // Names `path` (absolute) until this is destroyed or Forget is called.
    // A path past the system's limit, or past the few at once this keeps, is
    // not named: a signal then leaves that file.
    explicit TRemovedOnSignal(const QString& path) { Name(path); }
    ~TRemovedOnSignal() { Forget(); }
    void Name(const QString& path);
    TRemovedOnSignal(const TRemovedOnSignal&) = delete;
    TRemovedOnSignal& operator=(const TRemovedOnSignal&) = delete;

    // The file was renamed or removed: a signal leaves its path alone.
    void Forget();
    bool Named() const { return FSlot >= 0; }

private:
    int FSlot = -1;
};

// Opens (makes) the temporary file and names it in `removed`, the signals
// held back meanwhile, so that none falls between the two; false when the
// file cannot be made.
bool OpenRemovedOnSignal(QTemporaryFile& file, TRemovedOnSignal& removed);

// Unlinks every file named now. Async-signal-safe.
void RemoveTemporaryFiles() noexcept;

// The name a temporary file beside `target` takes: the target's name, whose
// program made it, six random characters (XXXXXX for QTemporaryFile) and
// .tmp, so that a person who finds one left by kill -9 sees what it is and
// whose: rows.sqlite.structa-XXXXXX.tmp.
QString TemporaryFileTemplate(const QString& target);
