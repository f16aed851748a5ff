#include "models/device_identity.h"

#include <QSet>

#include <algorithm>

namespace norvu {

namespace {

// What firmware vendors and virtual machines leave where a serial number belongs. Many PCs share
// each of these, so taking one for a serial would give them all one device ID.
const QSet<QString>& placeholderSerials() {
    static const QSet<QString> placeholders = {
        QStringLiteral("default string"),
        QStringLiteral("to be filled by o.e.m."),
        QStringLiteral("to be filled by oem"),
        QStringLiteral("system serial number"),
        QStringLiteral("chassis serial number"),
        QStringLiteral("base board serial number"),
        QStringLiteral("serial number"),
        QStringLiteral("not specified"),
        QStringLiteral("not applicable"),
        QStringLiteral("not available"),
        QStringLiteral("n/a"),
        QStringLiteral("na"),
        QStringLiteral("o.e.m."),
        QStringLiteral("oem"),
        QStringLiteral("invalid"),
        QStringLiteral("unknown"),
        QStringLiteral("none"),
        QStringLiteral("null"),
        QStringLiteral("empty"),
        QStringLiteral("123456789"),
        QStringLiteral("0123456789"),
        QStringLiteral("1234567890"),
    };
    return placeholders;
}

// "0", "00000000", "FFFFFFFF", "xxxxxx", "........".
bool isOneRepeatedCharacter(const QString& text) {
    return std::all_of(text.begin(), text.end(), [&text](QChar c) { return c == text.front(); });
}

}  // namespace

bool isUsefulSerial(const QString& serial) {
    const QString normalized = serial.trimmed().toLower();
    return !normalized.isEmpty() && !isOneRepeatedCharacter(normalized) &&
           !placeholderSerials().contains(normalized);
}

}  // namespace norvu
