/*
 * Builds the maps the broker sends and checks the ones it receives. An incoming frame goes through
 * decodeClientMessage, after which requireText and requireDeviceId take single members out of the
 * result; these three throw a BrokerRefusal on bad input, so a caller goes on only with a usable
 * value. Both messages that carry relay settings get them from appendIceMembers, which keeps their
 * members and order alike.
 */
#include "broker_messages.h"

#include "base/broker_protocol.h"
#include "base/json_codec.h"
#include "broker_refusal.h"

#include <QCborArray>
#include <QRegularExpression>

namespace norvu::broker {

namespace {

QCborMap iceServerEntry(const TurnCredentials& credentials) {
    QCborMap entry;
    entry.insert(QStringLiteral("urls"), QCborArray::fromStringList(credentials.urls()));
    entry.insert(QStringLiteral("username"), credentials.username());
    entry.insert(QStringLiteral("credential"), credentials.credential());
    return entry;
}

QCborMap appendIceMembers(QCborMap message, const TurnCredentials& credentials) {
    // An array even though it holds a single entry; all relay URLs share that entry's one username
    // and credential.
    message.insert(QStringLiteral("iceServers"), QCborArray{iceServerEntry(credentials)});
    message.insert(QStringLiteral("iceExpiresAt"), credentials.expiresAt());
    message.insert(QStringLiteral("iceTtlSeconds"), credentials.ttlSeconds());
    return message;
}

}  // namespace

QCborMap iceConfigMessage(const TurnCredentials& credentials) {
    return appendIceMembers(wire::message(wire::MessageType::iceConfig), credentials);
}

QCborMap withIceMembers(QCborMap message, const TurnCredentials& credentials) {
    message.insert(QStringLiteral("turnRestEnabled"), true);
    return appendIceMembers(std::move(message), credentials);
}

QCborMap withSender(const QCborMap& message, const QString& fromId) {
    const QString fromKey = QStringLiteral("fromId");
    const QString sessionKey = QStringLiteral("sessionId");
    QCborMap result;
    for (auto it = message.constBegin(); it != message.constEnd(); ++it) {
        const QString key = it.key().toString();
        // With sender B, {type, fromId: X, sessionId: S} becomes {type, fromId: B, sessionId: S}:
        // the sender's ID goes in when the loop reaches "sessionId", and X is skipped below.
        // Without a "sessionId" no sender would be added at all.
        if (key == sessionKey) {
            result.insert(fromKey, fromId);
        }
        if (key != fromKey) {
            result.insert(it.key(), it.value());
        }
    }
    return result;
}

QCborMap decodeClientMessage(QByteArrayView text) {
    std::optional<QCborMap> message = decodeJsonObject(text);
    if (!message) {
        throw BrokerRefusal(refusal::badMessage,
                            QStringLiteral("A message must be one JSON object."));
    }
    return *std::move(message);
}

QString requireText(const QCborMap& message, const QString& key) {
    // A missing key gives an undefined value, which is not a string, so absent and mistyped
    // members end in the same refusal.
    const QCborValue value = message.value(key);
    if (!value.isString()) {
        throw BrokerRefusal(refusal::badMessage,
                            QStringLiteral("The member \"%1\" must be a text.").arg(key));
    }
    return value.toString();
}

QString requireDeviceId(const QCborMap& message, const QString& key) {
    // Anchored as a whole: "$" alone would let a final line break through into the log lines.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9._-]{1,64}")));
    // Upper-casing comes before the match because the pattern knows capitals only: "desk-1" is
    // checked and returned as "DESK-1".
    const QString deviceId = requireText(message, key).toUpper();
    if (!pattern.match(deviceId).hasMatch()) {
        throw BrokerRefusal(refusal::badMessage,
                            QStringLiteral("The member \"%1\" must be a device ID.").arg(key));
    }
    return deviceId;
}

}  // namespace norvu::broker
