#include "cli/Commands.h"
#include "cli/ConsoleDevice.h"
#include "cli/Signals.h"

#include <QCoreApplication>

#include <cstdlib>
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The columns of the terminal behind a descriptor; 0 when it is none or does not say.
int TerminalWidth(int fd)
{
    winsize size{};
    if (::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

// The width the table fits to: COLUMNS or the terminal's when standard output
// is a terminal; none on a pipe or a file, where nothing is cut.
int OutputWidth()
{
    if (!::isatty(STDOUT_FILENO))
        return 0;
    if (const char* columns = std::getenv("COLUMNS"); columns && std::atoi(columns) > 0)
        return std::atoi(columns);
    return TerminalWidth(STDOUT_FILENO);
}

// STRUCTA_PROGRESS_DELAY: milliseconds of work before a bar shows.
int ProgressDelay()
{
    const char* delay = std::getenv("STRUCTA_PROGRESS_DELAY");
    return delay && *delay ? std::max(0, std::atoi(delay)) : 400;
}

} // namespace

int main(int argc, char** argv)
{
    InstallSignalHandlers();
    // File names and messages follow the locale; no event loop is needed.
    QCoreApplication app(argc, argv);
    std::ios::sync_with_stdio(false);
    // Standard output through a buffer that keeps why a write failed.
    TFdOutBuf outBuffer(STDOUT_FILENO);
    std::ostream out(&outBuffer);
    // A progress bar only where a person watches it: never into a pipe or a file.
    TConsole console{out, std::cerr, ::isatty(STDERR_FILENO) == 1, OutputWidth(), &std::cin};
    console.ErrWidth = [] { return TerminalWidth(STDERR_FILENO); };
    console.ProgressDelayMs = ProgressDelay();
    console.OutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    return RunCli(argc, argv, console);
}
