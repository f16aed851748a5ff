#include "broker_log.h"

#include <QByteArray>
#include <QDateTime>

#include <sys/stat.h>

#include <cstdio>

namespace norvu::broker {

namespace {

// systemd names the journal's stream in JOURNAL_STREAM as "DEVICE:INODE"; standard error is that
// stream when its file matches.
bool standardErrorIsTheJournal() {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat status {};
    if (stream.isEmpty() || ::fstat(fileno(stderr), &status) != 0) {
        return false;
    }
    return stream == QByteArray::number(static_cast<qulonglong>(status.st_dev)) + ':' +
                         QByteArray::number(static_cast<qulonglong>(status.st_ino));
}

}  // namespace

void writeLogLine(const QString& text) {
    // The journal stamps every line itself.
    static const bool toJournal = standardErrorIsTheJournal();
    const QString line =
        toJournal ? text + u'\n'
                  : QStringLiteral("%1 %2\n").arg(
                        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), text);
    std::fputs(line.toUtf8().constData(), stderr);
}

QString connectionLabel(ConnectionId connection) {
    return QStringLiteral("connection %1").arg(connection);
}

}  // namespace norvu::broker
