#include "base/broker_protocol.h"

#include "base/failures.h"

#include <QLatin1StringView>

#include <array>
#include <cstddef>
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

QCborMap withText(QCborMap message, const QString& key, const QString& value) {
    message.insert(key, value);
    return message;
}

}  // namespace

QString typeName(MessageType type) {
    return names.at(static_cast<std::size_t>(type));
}

std::optional<MessageType> typeOf(const QCborMap& message) {
    const QCborValue type = message.value(u"type"_s);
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
    message.insert(u"type"_s, typeName(type));
    return message;
}

QCborMap registration(const QString& deviceId, const QString& clientMode) {
    QCborMap message = wire::message(MessageType::registration);
    message.insert(u"deviceId"_s, deviceId);
    message.insert(u"platform"_s, u"windows"_s);
    message.insert(u"clientMode"_s, clientMode);
    return message;
}

QCborMap registered(const QString& deviceId, const QString& clientMode) {
    return withText(withText(message(MessageType::registered), u"deviceId"_s, deviceId),
                    u"clientMode"_s, clientMode);
}

QCborMap request(const QString& targetId) {
    return withText(message(MessageType::request), u"targetId"_s, targetId);
}

QCborMap pending(const QString& sessionId) {
    return withText(message(MessageType::pending), u"sessionId"_s, sessionId);
}

QCborMap incomingRequest(const QString& sessionId, const QString& fromId) {
    return withText(withText(message(MessageType::incomingRequest), u"sessionId"_s, sessionId),
                    u"fromId"_s, fromId);
}

QCborMap authChallenge(const QString& nonce) {
    return withText(message(MessageType::authChallenge), u"nonce"_s, nonce);
}

QCborMap authProof(const QString& proof) {
    return withText(message(MessageType::authProof), u"proof"_s, proof);
}

QCborMap authResult(bool accepted, const QString& reason) {
    QCborMap message = wire::message(MessageType::authResult);
    message.insert(u"accepted"_s, accepted);
    return accepted ? message : withText(std::move(message), u"reason"_s, reason);
}

QCborMap offer(const QString& sdp) {
    return withText(message(MessageType::offer), u"sdp"_s, sdp);
}

QCborMap answer(const QString& sdp) {
    return withText(message(MessageType::answer), u"sdp"_s, sdp);
}

QCborMap iceCandidate(const QCborMap& candidate) {
    QCborMap message = wire::message(MessageType::iceCandidate);
    message.insert(u"candidate"_s, candidate);
    return message;
}

QCborMap sessionEnd() {
    return message(MessageType::sessionEnd);
}

QCborMap sessionEnded(const QString& sessionId) {
    return withText(message(MessageType::sessionEnded), u"sessionId"_s, sessionId);
}

QCborMap error(const QString& code, const QString& text) {
    return withText(withText(message(MessageType::error), u"code"_s, code), u"message"_s, text);
}

QCborMap inSession(QCborMap message, const QString& sessionId) {
    message.remove(u"sessionId"_s);
    return withText(std::move(message), u"sessionId"_s, sessionId);
}

std::optional<QString> textMember(const QCborMap& message, const QString& key) {
    const QCborValue value = message.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw FormatError(u"The broker sent a malformed message."_s);
    }
    return value.toString();
}

bool isTrue(const QCborMap& message, const QString& key) {
    return message.value(key).isTrue();
}

}  // namespace norvu::wire
