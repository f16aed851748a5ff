#include "process_usage.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>

#include <stdexcept>

namespace norvu::bench {

namespace {

QByteArray readProcFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("the server process is gone");
    }
    return file.readAll();
}

}  // namespace

ProcessUsage processUsage(qint64 pid) {
    // The command name in parentheses may hold spaces; the fields counted here follow it.
    const QByteArray stat = readProcFile(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line, so 11 and 12 after the name.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    // statm: total and resident size, in pages.
    const QList<QByteArray> pages = readProcFile(pid, "statm").split(' ');
    return {ticks / static_cast<double>(::sysconf(_SC_CLK_TCK)),
            pages.value(1).toDouble() * static_cast<double>(::sysconf(_SC_PAGESIZE))};
}

}  // namespace norvu::bench
