#include "broker_log.h"

#include <QDateTime>

#include <cstdio>

namespace norvu::broker {

void writeLogLine(const QString& text) {
    const QString line = QStringLiteral("%1 %2\n").arg(
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), text);
    std::fputs(line.toUtf8().constData(), stderr);
}

}  // namespace norvu::broker
