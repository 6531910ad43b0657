#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace velk::bench {

// The process's own peak resident memory. The kernel's VmHWM belongs to this program image alone;
// getrusage's maximum would carry over the parent's size from before the exec.
inline long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Starts the peak again from the memory in use now.
inline bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace velk::bench
