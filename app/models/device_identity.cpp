#include "models/device_identity.h"

#include <QRegularExpression>

namespace norvu {

bool isUsefulSerial(const QString& serial) {
    static const QRegularExpression onlyZeros(
        QRegularExpression::anchoredPattern(QStringLiteral("0+")));
    const QString normalized = serial.trimmed().toLower();
    return !normalized.isEmpty() && normalized != QLatin1String("default string") &&
           normalized != QLatin1String("to be filled by o.e.m.") &&
           normalized != QLatin1String("unknown") && normalized != QLatin1String("none") &&
           !onlyZeros.match(normalized).hasMatch();
}

}  // namespace norvu
