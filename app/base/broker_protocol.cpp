#include "base/broker_protocol.h"

#include "base/failures.h"

#include <QCborArray>
#include <QLatin1StringView>
#include <QRegularExpression>

#include <array>
#include <cstddef>
#include <limits>
#include <utility>

namespace norvu::wire {

namespace {

using namespace Qt::StringLiterals;

// In the order of MessageType.
constexpr std::array names{
    "register"_L1,
    "registered"_L1,
    "ice.refresh"_L1,
    "ice.config"_L1,
    "zedezar.request"_L1,
    "zedezar.pending"_L1,
    "incoming.request"_L1,
    "auth.challenge"_L1,
    "auth.proof"_L1,
    "auth.result"_L1,
    "webrtc.offer"_L1,
    "webrtc.answer"_L1,
    "webrtc.ice"_L1,
    "session.end"_L1,
    "session.ended"_L1,
    "ping"_L1,
    "pong"_L1,
    "error"_L1,
};
static_assert(names.size() == static_cast<std::size_t>(MessageType::error) + 1);

// The members' names, each written once.
const QString typeKey = u"type"_s;
const QString deviceIdKey = u"deviceId"_s;
const QString platformKey = u"platform"_s;
const QString clientModeKey = u"clientMode"_s;
const QString targetIdKey = u"targetId"_s;
const QString sessionIdKey = u"sessionId"_s;
const QString fromIdKey = fromIdMember;
const QString nonceKey = u"nonce"_s;
const QString proofKey = u"proof"_s;
const QString acceptedKey = u"accepted"_s;
const QString reasonKey = u"reason"_s;
const QString sdpKey = u"sdp"_s;
const QString candidateKey = u"candidate"_s;
const QString sdpMidKey = u"sdpMid"_s;
const QString sdpMLineIndexKey = u"sdpMLineIndex"_s;
const QString codeKey = u"code"_s;
const QString messageKey = u"message"_s;
const QString turnRestEnabledKey = u"turnRestEnabled"_s;
const QString iceServersKey = u"iceServers"_s;
const QString iceExpiresAtKey = u"iceExpiresAt"_s;
const QString iceTtlSecondsKey = u"iceTtlSeconds"_s;
const QString urlsKey = u"urls"_s;
const QString usernameKey = u"username"_s;
const QString credentialKey = u"credential"_s;

QCborMap withText(QCborMap message, const QString& key, const QString& value) {
    message.insert(key, value);
    return message;
}

bool hasText(const QCborMap& message, const QString& key, const QString& expected) {
    const QCborValue value = message.value(key);
    return value.isString() && value.toString() == expected;
}

QCborValue textOrNull(const std::optional<QString>& text) {
    return text ? QCborValue(*text) : QCborValue(nullptr);
}

QCborMap withRelayMembers(QCborMap message, const RelayCredentials& relay) {
    QCborMap server;
    server.insert(urlsKey, QCborArray::fromStringList(relay.urls));
    server.insert(usernameKey, relay.username);
    server.insert(credentialKey, relay.credential);
    message.insert(iceServersKey, QCborArray{server});
    message.insert(iceExpiresAtKey, relay.expiresAt);
    message.insert(iceTtlSecondsKey, relay.ttlSeconds);
    return message;
}

[[noreturn]] void failMember(const QString& key, const QString& rule) {
    throw MemberError(u"The member \"%1\" must be %2."_s.arg(key, rule));
}

QString requireText(const QCborMap& message, const QString& key) {
    const QCborValue value = message.value(key);
    if (!value.isString()) {
        failMember(key, u"a text"_s);
    }
    return value.toString();
}

// Checked in upper case: 1 to 64 letters, digits, "-", "_" or ".".
QString requireDeviceId(const QCborMap& message, const QString& key) {
    // Anchored as a whole: "$" alone would let a final line break through into the log lines.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"[A-Z0-9._-]{1,64}"_s));
    const QString deviceId = requireText(message, key);
    if (!pattern.match(deviceId.toUpper()).hasMatch()) {
        failMember(key, u"a device ID"_s);
    }
    return deviceId;
}

std::optional<int> lineIndexMember(const QCborMap& entry) {
    const QCborValue index = entry.value(sdpMLineIndexKey);
    if (index.isInteger() && index.toInteger() >= std::numeric_limits<int>::min() &&
        index.toInteger() <= std::numeric_limits<int>::max()) {
        return static_cast<int>(index.toInteger());
    }
    if (!index.isNull() && !index.isUndefined()) {
        failMember(sdpMLineIndexKey, u"a line index"_s);
    }
    return std::nullopt;
}

}  // namespace

QString typeName(MessageType type) {
    return names.at(static_cast<std::size_t>(type));
}

std::optional<MessageType> typeOf(const QCborMap& message) {
    const QCborValue type = message.value(typeKey);
    if (!type.isString()) {
        return std::nullopt;
    }
    const QString name = type.toString();
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (name == names[index]) {
            return static_cast<MessageType>(index);
        }
    }
    return std::nullopt;
}

bool isRelayed(MessageType type) {
    switch (type) {
        case MessageType::authChallenge:
        case MessageType::authProof:
        case MessageType::authResult:
        case MessageType::offer:
        case MessageType::answer:
        case MessageType::iceCandidate:
            return true;
        default:
            return false;
    }
}

QCborMap message(MessageType type) {
    QCborMap message;
    message.insert(typeKey, typeName(type));
    return message;
}

QCborMap registration(const QString& deviceId, const QString& clientMode) {
    QCborMap message = wire::message(MessageType::registration);
    message.insert(deviceIdKey, deviceId);
    message.insert(platformKey, u"windows"_s);
    message.insert(clientModeKey, clientMode);
    return message;
}

QCborMap registered(const QString& deviceId, const QString& clientMode) {
    return withText(withText(message(MessageType::registered), deviceIdKey, deviceId),
                    clientModeKey, clientMode);
}

QCborMap request(const QString& targetId) {
    return withText(message(MessageType::request), targetIdKey, targetId);
}

QCborMap pending(const QString& sessionId) {
    return withText(message(MessageType::pending), sessionIdKey, sessionId);
}

QCborMap incomingRequest(const QString& sessionId, const QString& fromId) {
    return withText(withText(message(MessageType::incomingRequest), sessionIdKey, sessionId),
                    fromIdKey, fromId);
}

QCborMap authChallenge(const QString& nonce) {
    return withText(message(MessageType::authChallenge), nonceKey, nonce);
}

QCborMap authProof(const QString& proof) {
    return withText(message(MessageType::authProof), proofKey, proof);
}

QCborMap authResult(bool accepted, const QString& reason) {
    QCborMap message = wire::message(MessageType::authResult);
    message.insert(acceptedKey, accepted);
    return accepted ? message : withText(std::move(message), reasonKey, reason);
}

QCborMap offer(const QString& sdp) {
    return withText(message(MessageType::offer), sdpKey, sdp);
}

QCborMap answer(const QString& sdp) {
    return withText(message(MessageType::answer), sdpKey, sdp);
}

QCborMap iceCandidate(const QCborMap& candidate) {
    QCborMap message = wire::message(MessageType::iceCandidate);
    message.insert(candidateKey, candidate);
    return message;
}

QCborMap sessionEnd() {
    return message(MessageType::sessionEnd);
}

QCborMap sessionEnded(const QString& sessionId) {
    return withText(message(MessageType::sessionEnded), sessionIdKey, sessionId);
}

QCborMap error(const QString& code, const QString& text) {
    return withText(withText(message(MessageType::error), codeKey, code), messageKey, text);
}

QCborMap inSession(QCborMap message, const QString& sessionId) {
    message.remove(sessionIdKey);
    return withText(std::move(message), sessionIdKey, sessionId);
}

std::optional<QString> textMember(const QCborMap& message, const QString& key) {
    const QCborValue value = message.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    return requireText(message, key);
}

bool isTrue(const QCborMap& message, const QString& key) {
    return message.value(key).isTrue();
}

QCborMap registered(const QString& deviceId, const QString& clientMode,
                    const RelayCredentials& relay) {
    QCborMap message = registered(deviceId, clientMode);
    message.insert(turnRestEnabledKey, true);
    return withRelayMembers(std::move(message), relay);
}

QCborMap iceConfig(const RelayCredentials& relay) {
    return withRelayMembers(message(MessageType::iceConfig), relay);
}

QCborMap withSender(const QCborMap& message, const QString& fromId) {
    QCborMap result;
    for (auto it = message.constBegin(); it != message.constEnd(); ++it) {
        const QString key = it.key().toString();
        if (key == sessionIdKey) {
            result.insert(fromIdKey, fromId);
        }
        if (key != fromIdKey) {
            result.insert(it.key(), it.value());
        }
    }
    return result;
}

QCborMap iceCandidate(const Candidate& candidate) {
    QCborMap entry;
    entry.insert(candidateKey, textOrNull(candidate.candidate));
    entry.insert(sdpMidKey, textOrNull(candidate.sdpMid));
    entry.insert(sdpMLineIndexKey, candidate.sdpMLineIndex ? QCborValue(*candidate.sdpMLineIndex)
                                                           : QCborValue(nullptr));
    return iceCandidate(entry);
}

Pending parsePending(const QCborMap& message) {
    return {textMember(message, sessionIdKey)};
}

IncomingRequest parseIncomingRequest(const QCborMap& message) {
    return {textMember(message, sessionIdKey), textMember(message, fromIdKey)};
}

AuthChallenge parseAuthChallenge(const QCborMap& message) {
    return {textMember(message, nonceKey), textMember(message, fromIdKey)};
}

AuthProof parseAuthProof(const QCborMap& message) {
    return {textMember(message, proofKey)};
}

AuthResult parseAuthResult(const QCborMap& message) {
    const bool accepted = isTrue(message, acceptedKey);
    return {accepted, accepted ? std::nullopt : textMember(message, reasonKey)};
}

Description parseDescription(const QCborMap& message) {
    return {textMember(message, sdpKey)};
}

std::optional<Candidate> parseIceCandidate(const QCborMap& message) {
    const QCborValue value = message.value(candidateKey);
    if (!value.isMap()) {
        return std::nullopt;
    }
    const QCborMap entry = value.toMap();
    std::optional<QString> candidate = textMember(entry, candidateKey);
    std::optional<QString> sdpMid = textMember(entry, sdpMidKey);
    return Candidate{std::move(candidate), std::move(sdpMid), lineIndexMember(entry)};
}

Error parseError(const QCborMap& message) {
    return {textMember(message, codeKey), textMember(message, messageKey)};
}

bool hasCode(const QCborMap& error, const QString& code) {
    return hasText(error, codeKey, code);
}

bool confirms(const QCborMap& registered, const QString& deviceId, const QString& clientMode) {
    return hasText(registered, deviceIdKey, deviceId) &&
           hasText(registered, clientModeKey, clientMode);
}

RelayMembers parseRelayMembers(const QCborMap& message) {
    return {message.contains(iceServersKey), message.value(iceServersKey),
            message.value(iceExpiresAtKey), message.value(iceTtlSecondsKey),
            isTrue(message, turnRestEnabledKey)};
}

RelayServerMembers parseRelayServer(const QCborMap& server) {
    return {server.value(urlsKey), server.value(usernameKey), server.value(credentialKey)};
}

std::optional<MessageType> declaredType(const QCborMap& message) {
    requireText(message, typeKey);
    return typeOf(message);
}

RegistrationRequest parseRegistration(const QCborMap& message) {
    QString deviceId = requireDeviceId(message, deviceIdKey);
    QString platform = requireText(message, platformKey);
    QString clientMode = requireText(message, clientModeKey);
    if (clientMode != "host"_L1 && clientMode != "viewer"_L1) {
        failMember(clientModeKey, u"host or viewer"_s);
    }
    return {std::move(deviceId), std::move(platform), std::move(clientMode)};
}

QString parseTargetId(const QCborMap& message) {
    return requireDeviceId(message, targetIdKey).toUpper();
}

QString parseSessionId(const QCborMap& message) {
    return requireText(message, sessionIdKey);
}

}  // namespace norvu::wire
