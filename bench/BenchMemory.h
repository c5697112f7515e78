#pragma once

// Memory figures of this process for the benchmarks, from /proc/self.

#include <QByteArray>
#include <QFile>

// Kilobytes of a line of /proc/self/status such as "VmHWM:"; -1 when unreadable.
inline long long StatusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<qsizetype>(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Lets VmHWM start again from the current resident size; false when the kernel refused.
inline bool ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}
