#include "cli/Commands.h"
#include "cli/ConsoleDevice.h"

#include <QCoreApplication>

#include <cstdlib>
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The width the table fits to: the terminal's, or COLUMNS when set; else none.
int OutputWidth()
{
    winsize size{};
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS"))
        return std::max(0, std::atoi(columns));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // File names and messages follow the locale; no event loop is needed.
    QCoreApplication app(argc, argv);
    std::ios::sync_with_stdio(false);
    // A progress bar only where a person watches it, and never into the table on the same terminal.
    const bool progress = ::isatty(STDERR_FILENO) && !::isatty(STDOUT_FILENO);
    // Standard output through a buffer that keeps why a write failed.
    TFdOutBuf outBuffer(STDOUT_FILENO);
    std::ostream out(&outBuffer);
    TConsole console{out, std::cerr, progress, OutputWidth(), &std::cin};
    return RunCli(argc, argv, console);
}
