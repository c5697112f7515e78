#pragma once

#include <QString>

#include <functional>
#include <istream>
#include <ostream>

// What the commands answer to the shell.
enum TExitCode : int {
    ExitDone = 0,    // done
    ExitInput = 1,   // the input has problems (schema, CSV, packet, a file that cannot be read or written)
    ExitUsage = 2,   // wrong usage: unknown command or option, missing argument
};

// Where a command writes, and what the terminal allows. Tests pass string streams.
struct TConsole
{
    std::ostream& Out;
    std::ostream& Err;
    // stderr is a terminal: long work may draw a progress bar there.
    bool Progress = false;
    // Width the table form fits its lines to; 0: no limit.
    int Width = 0;
    // What a file named "-" reads; none: such a name is refused.
    std::istream* In = nullptr;
    // The cells a line on the error stream may take, asked at each redraw (a
    // terminal may be resized meanwhile); unset or 0: 80.
    std::function<int()> ErrWidth = {};
    // Work shorter than this shows no bar.
    int ProgressDelayMs = 400;
    // Standard output is a terminal too: a bar would break into what is written there.
    bool OutIsTerminal = false;
    // What a command tells beside its problems: -1 nothing (-q), 0 a summary, 1 each step (-v).
    int Verbosity = 0;
};

inline void Write(std::ostream& stream, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    stream.write(utf8.constData(), utf8.size());
}

// One line on stderr: "structa-cli: " and the message.
inline void Fail(TConsole& console, const QString& message)
{
    Write(console.Err, QStringLiteral("structa-cli: ") + message + u'\n');
}
