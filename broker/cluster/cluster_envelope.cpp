/*
 * Turns a cluster envelope into a CBOR map and back, so that instances can exchange it as bytes.
 * The factories fill in just the members their kind uses; encode writes those and decode reads
 * them back under the same keys, so a change to one side needs the matching change on the other.
 * Decoding checks the type of each member it reads and ends in one shared FormatError when a check
 * fails.
 */
#include "cluster_envelope.h"

#include "base/broker_protocol.h"
#include "base/failures.h"

#include <QCborArray>
#include <QCborValue>

#include <array>

namespace norvu::broker {

namespace {

// Indexed by the value of Kind in both directions: "alive" at position 2 is Kind::alive. The order
// must follow the enum, and an instance that still uses an old text refuses a renamed entry.
constexpr std::array kindNames{"deliver", "probe", "alive", "released"};

QString kindName(ClusterEnvelope::Kind kind) {
    return QString::fromLatin1(kindNames.at(static_cast<std::size_t>(kind)));
}

[[noreturn]] void malformed() {
    throw FormatError(QStringLiteral("A message from another broker instance is malformed."));
}

// A missing key yields an undefined value, which is not a string, so absence and a wrong type fail
// alike.
QString textOf(const QCborMap& map, const QString& key) {
    const QCborValue value = map.value(key);
    if (!value.isString()) {
        malformed();
    }
    return value.toString();
}

ConnectionId connectionOf(const QCborMap& map, const QString& key) {
    const QCborValue value = map.value(key);
    // Zero passes; a negative number is refused before the cast can change its meaning.
    if (!value.isInteger() || value.toInteger() < 0) {
        malformed();
    }
    return static_cast<ConnectionId>(value.toInteger());
}

}  // namespace

ClusterEnvelope::ClusterEnvelope(Kind kind, QString instanceId, ConnectionId to)
    : _kind(kind), _instanceId(std::move(instanceId)), _to(to) {}

ClusterEnvelope ClusterEnvelope::deliver(QString instanceId, ConnectionId to,
                                         std::optional<EnvelopeSender> sender, QCborMap message) {
    ClusterEnvelope envelope(Kind::deliver, std::move(instanceId), to);
    envelope._sender = std::move(sender);
    envelope._message = std::move(message);
    return envelope;
}

ClusterEnvelope ClusterEnvelope::probe(QString instanceId, ConnectionId host, QString deviceId,
                                       ConnectionId claimant) {
    ClusterEnvelope envelope(Kind::probe, std::move(instanceId), host);
    envelope._deviceId = std::move(deviceId);
    envelope._claimant = claimant;
    return envelope;
}

// The claimant that a probe carried as a member becomes the addressee here, so alive and released
// need nothing beyond the three members common to all kinds.
ClusterEnvelope ClusterEnvelope::answer(Kind kind, QString instanceId, ConnectionId claimant) {
    return ClusterEnvelope(kind, std::move(instanceId), claimant);
}

QByteArray ClusterEnvelope::encode() const {
    QCborMap map{{QStringLiteral("kind"), kindName(_kind)},
                 {QStringLiteral("instance"), _instanceId},
                 {QStringLiteral("to"), static_cast<qint64>(_to)}};
    if (_sender) {
        map.insert(QStringLiteral("from"), static_cast<qint64>(_sender->connection));
    }
    // Device ID and mode are written as a pair or not at all; decode takes the first as the sign
    // that the second must be there.
    if (_sender && _sender->registration) {
        map.insert(wire::fromIdMember, _sender->registration->deviceId());
        map.insert(QStringLiteral("fromMode"), clientModeText(_sender->registration->clientMode()));
    }
    if (_kind == Kind::deliver) {
        map.insert(QStringLiteral("message"), _message);
    }
    if (_kind == Kind::probe) {
        map.insert(QStringLiteral("deviceId"), _deviceId);
        map.insert(QStringLiteral("claimant"), static_cast<qint64>(_claimant));
    }
    return QCborValue(map).toCbor();
}

ClusterEnvelope ClusterEnvelope::decode(const QByteArray& bytes) {
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap()) {
        malformed();
    }
    const QCborMap map = value.toMap();
    const auto kind = std::find(kindNames.begin(), kindNames.end(),
                                textOf(map, QStringLiteral("kind")).toLatin1());
    if (kind == kindNames.end()) {
        malformed();
    }
    ClusterEnvelope envelope(static_cast<Kind>(kind - kindNames.begin()),
                             textOf(map, QStringLiteral("instance")),
                             connectionOf(map, QStringLiteral("to")));
    if (map.contains(QStringLiteral("from"))) {
        envelope._sender = EnvelopeSender{connectionOf(map, QStringLiteral("from")), std::nullopt};
    }
    // A sender without a device ID keeps an empty registration, as one that has left; a device ID
    // without "from" is ignored.
    if (envelope._sender && map.contains(wire::fromIdMember)) {
        const std::optional<ClientMode> mode =
            parseClientMode(textOf(map, QStringLiteral("fromMode")));
        if (!mode) {
            malformed();
        }
        envelope._sender->registration = Registration(textOf(map, wire::fromIdMember), *mode);
    }
    // An empty map is accepted as a message, a missing one is not. For the other kinds the key is
    // not looked at.
    if (envelope._kind == Kind::deliver) {
        const QCborValue message = map.value(QStringLiteral("message"));
        if (!message.isMap()) {
            malformed();
        }
        envelope._message = message.toMap();
    }
    if (envelope._kind == Kind::probe) {
        envelope._deviceId = textOf(map, QStringLiteral("deviceId"));
        envelope._claimant = connectionOf(map, QStringLiteral("claimant"));
    }
    return envelope;
}

}  // namespace norvu::broker
