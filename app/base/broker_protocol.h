// The messages devices and the broker exchange as JSON objects on the WebSocket: their types,
// builders that insert members in wire order, and typed reading of members. The program, the
// broker and the tests' peers all speak through this, so every name exists once.
#pragma once

#include <QCborMap>
#include <QString>

#include <optional>

namespace norvu::wire {

enum class MessageType {
    registration,  // "register"
    registered,
    iceRefresh,
    iceConfig,
    request,  // "zedezar.request"
    pending,  // "zedezar.pending"
    incomingRequest,
    authChallenge,
    authProof,
    authResult,
    offer,
    answer,
    iceCandidate,
    sessionEnd,
    sessionEnded,
    ping,  // a client asking its broker for a sign of life
    pong,  // the broker's answer
    error,
};

// The type's name on the wire.
QString typeName(MessageType type);
// The type the message names; none when "type" is missing, not a text, or names no type.
std::optional<MessageType> typeOf(const QCborMap& message);
// The messages the broker passes from one member of a session to the other as they came.
bool isRelayed(MessageType type);

// A message of the type and no other member yet.
QCborMap message(MessageType type);
// Every other builder gives a complete message; a session message still needs inSession.
QCborMap registration(const QString& deviceId, const QString& clientMode);
QCborMap registered(const QString& deviceId, const QString& clientMode);
QCborMap request(const QString& targetId);
QCborMap pending(const QString& sessionId);
QCborMap incomingRequest(const QString& sessionId, const QString& fromId);
QCborMap authChallenge(const QString& nonce);
QCborMap authProof(const QString& proof);
// The reason goes only with a refusal.
QCborMap authResult(bool accepted, const QString& reason = {});
QCborMap offer(const QString& sdp);
QCborMap answer(const QString& sdp);
QCborMap iceCandidate(const QCborMap& candidate);
QCborMap sessionEnd();
QCborMap sessionEnded(const QString& sessionId);
QCborMap error(const QString& code, const QString& text);
// The session message with "sessionId" as its last member.
QCborMap inSession(QCborMap message, const QString& sessionId);

// A text member: absent when missing or null; a member of another type makes the message
// malformed (FormatError).
std::optional<QString> textMember(const QCborMap& message, const QString& key);
// True only for the JSON value true.
bool isTrue(const QCborMap& message, const QString& key);

}  // namespace norvu::wire
