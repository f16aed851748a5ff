/*
 * Builds the Redis key of a claim and the channel of an instance as plain text, and turns a
 * claim's holder into the value stored under that key and back.
 */
#include "cluster_names.h"

#include "base/failures.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace norvu::broker {

namespace {

const QByteArray prefix = QByteArrayLiteral("norvu:");

// Anchored, so the whole text must match; with no space or colon allowed, a name that passes
// cannot break the separators used below.
bool isName(const QString& text) {
    static const QRegularExpression name(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]{1,64}")));
    return name.match(text).hasMatch();
}

}  // namespace

QByteArray claimKey(const QString& deviceId) {
    if (!isName(deviceId)) {
        throw ArgumentError(QStringLiteral("deviceId"), deviceId);
    }
    return prefix + "host:" + deviceId.toUpper().toUtf8();
}

QByteArray instanceChannelPrefix() {
    return prefix + "instance:";
}

QByteArray instanceChannel(const QString& instanceId) {
    return instanceChannelPrefix() + instanceId.toUtf8();
}

ClaimHolder::ClaimHolder(QString instanceId, ConnectionId connection)
    : _instanceId(std::move(instanceId)), _connection(connection) {}

QByteArray ClaimHolder::value() const {
    return _instanceId.toUtf8() + ' ' + QByteArray::number(_connection);
}

std::optional<ClaimHolder> ClaimHolder::parse(const QByteArray& value) {
    const QList<QByteArray> parts = value.split(' ');
    bool ok = false;
    // Anything but two parts leaves ok false, so "a.1 7" parses while "a.1" and "a.1 7 8" give
    // none.
    const ConnectionId connection = parts.size() == 2 ? parts[1].toULongLong(&ok) : 0;
    const QString instanceId = QString::fromUtf8(parts.value(0));
    if (!ok || !isInstanceName(instanceId)) {
        return std::nullopt;
    }
    return ClaimHolder(instanceId, connection);
}

bool isInstanceName(const QString& text) {
    return isName(text);
}

// The cut keeps the result within the 64 characters isInstanceName allows: at most 47, a dot and
// 16 zero-padded hex digits.
QString newInstanceId(const QString& name) {
    return QStringLiteral("%1.%2")
        .arg(name.left(47))
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

}  // namespace norvu::broker
