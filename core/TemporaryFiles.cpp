/*
 * Keeps the paths of live temporary files in a fixed table that a signal handler can walk without
 * locks or allocation. Name claims a slot, copies the path in and only then marks it ready; Forget
 * gives the slot back, and RemoveTemporaryFiles unlinks the path of each ready slot.
 */
#include "core/TemporaryFiles.h"

#include <QFile>
#include <QTemporaryFile>

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

struct TSlot
{
    // Claimed by an atomic exchange, so two threads naming files at once cannot get the same slot.
    std::atomic<bool> Taken = false;
    // Set once Path holds the whole path; the handler reads only such slots.
    std::atomic<bool> Ready = false;
    char Path[PATH_MAX];
};

// A program holds a temporary or two at once.
std::array<TSlot, 8> Slots;

static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may read only lock-free atomics");

} // namespace

void TRemovedOnSignal::Name(const QString& path)
{
    Forget();
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || std::size_t(bytes.size()) >= sizeof Slots[0].Path)
        return;
    for (std::size_t s = 0; s < Slots.size(); ++s) {
        if (Slots[s].Taken.exchange(true))
            continue;
        // The extra byte is the closing NUL that unlink needs; the size check above leaves room
        // for it.
        std::memcpy(Slots[s].Path, bytes.constData(), std::size_t(bytes.size()) + 1);
        Slots[s].Ready.store(true);
        FSlot = int(s);
        return;
    }
}

void TRemovedOnSignal::Forget()
{
    if (FSlot < 0)
        return;
    TSlot& slot = Slots[std::size_t(FSlot)];
    // Ready falls before Taken: otherwise a new owner could claim and fill the slot, and this
    // store would then hide its path.
    slot.Ready.store(false);
    slot.Taken.store(false);
    FSlot = -1;
}

bool OpenRemovedOnSignal(QTemporaryFile& file, TRemovedOnSignal& removed)
{
    sigset_t held, before;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &before);
    const bool opened = file.open();
    if (opened)
        removed.Name(file.fileName());
    // A signal that came meanwhile is handled now, the file named.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return opened;
}

void RemoveTemporaryFiles() noexcept
{
    for (TSlot& slot : Slots) {
        if (slot.Ready.load())
            ::unlink(slot.Path);
    }
}

QString TemporaryFileTemplate(const QString& target)
{
    return target + QStringLiteral(".structa-XXXXXX.tmp");
}
