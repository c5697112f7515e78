#include "cli/Signals.h"

#include "core/TemporaryFiles.h"

#include <csignal>

namespace {

extern "C" void EndBySignal(int signal)
{
    RemoveTemporaryFiles();
    // The default action, now that nothing is left behind: the parent learns
    // that a signal ended the program, as a shell loop must to stop.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void Handle(int signal, bool keepIgnored)
{
    struct sigaction action = {};
    if (keepIgnored && ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
        return;
    action = {};
    action.sa_handler = EndBySignal;
    sigemptyset(&action.sa_mask);
    // One cleanup at a time: the others wait until the first ends the program.
    for (const int other : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&action.sa_mask, other);
    ::sigaction(signal, &action, nullptr);
}

} // namespace

void InstallSignalHandlers()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        Handle(signal, true);
    Handle(SIGPIPE, false);
}
