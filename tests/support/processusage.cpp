/*
 * Reads a process's /proc files (its own for pid 0) and picks fields out of the text; an
 * unreadable file yields 0.
 */
#include "processusage.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

namespace skrib::test {

namespace {
QByteArray procFile(qint64 pid, const char *name)
{
    QFile file(pid ? QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name))
                   : QStringLiteral("/proc/self/%1").arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

long statusKiB(qint64 pid, const char *field)
{
    const QByteArray label = QByteArray(field) + ':';
    for (const QByteArray &line : procFile(pid, "status").split('\n'))
        if (line.startsWith(label))
            return line.mid(label.size()).trimmed().split(' ').first().toLong();
    return 0;
}

long cpuTicks(qint64 pid)
{
    // The fields after the program's name, which may hold spaces: the 12th
    // and 13th are utime and stime.
    const QByteArray stat = procFile(pid, "stat");
    // lastIndexOf copes with a ')' inside the name; the first field after it is the state, so
    // indexes 11 and 12 are utime and stime. An empty file gives no fields, and value() then gives
    // 0.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).trimmed().split(' ');
    return fields.value(11).toLong() + fields.value(12).toLong();
}

double cpuMs(qint64 pid)
{
    // Ticks to ms through the ticks per second; e.g. 250 ticks at 100 per second give 2500 ms.
    return double(cpuTicks(pid)) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

} // namespace skrib::test
