// The messages devices and the broker exchange as JSON objects on the WebSocket: their types,
// builders that insert members in wire order, and typed reading of members. The program, the
// broker and the tests' peers all speak through this, so every name exists once.
#pragma once

#include "base/failures.h"

#include <QCborMap>
#include <QCborValue>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>

namespace norvu::wire {

// The "code" texts of the broker's "error" messages.
namespace refusal {
inline constexpr char badMessage[] = "bad_message";  // not a JSON object, or a member is wrong
inline constexpr char unknownType[] = "unknown_type";
inline constexpr char notRegistered[] = "not_registered";
inline constexpr char alreadyRegistered[] = "already_registered";
inline constexpr char deviceIdInUse[] = "device_id_in_use";
inline constexpr char wrongClientMode[] = "wrong_client_mode";
inline constexpr char deviceOffline[] = "device_offline";
inline constexpr char unknownSession[] = "unknown_session";
inline constexpr char iceUnavailable[] = "ice_unavailable";
inline constexpr char rateLimited[] = "rate_limited";           // the connection is closed after it
inline constexpr char tooManyRequests[] = "too_many_requests";  // for one host, from all viewers
inline constexpr char internalError[] = "internal_error";
// A cluster's instance cannot check a host's device ID with the others right now.
inline constexpr char registryUnavailable[] = "registry_unavailable";
}  // namespace refusal

// The member that names the device a message comes from; the broker's instances name a sender to
// one another by it too.
inline constexpr QLatin1StringView fromIdMember{"fromId"};

// A message with a member that breaks its rule; the sentence names the member, so the broker
// hands it back to the sender as it stands.
class MemberError : public FormatError {
  public:
    using FormatError::FormatError;
};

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

// What a relay server hands out: short-lived TURN credentials. Immutable.
struct RelayCredentials {
    const QStringList urls;
    const QString username;
    const QString credential;
    const qint64 expiresAt;  // seconds since the epoch
    const int ttlSeconds;
};

// "registered", with "turnRestEnabled" and the relay members when the broker hands out relays.
QCborMap registered(const QString& deviceId, const QString& clientMode,
                    const RelayCredentials& relay);
QCborMap iceConfig(const RelayCredentials& relay);
// A relayed message with "fromId" naming its sender, placed before "sessionId" so that the
// session ID stays last; a "fromId" the sender wrote itself is dropped.
QCborMap withSender(const QCborMap& message, const QString& fromId);

// A text member: absent when missing or null; a member of another type makes the message
// malformed (MemberError).
std::optional<QString> textMember(const QCborMap& message, const QString& key);
// True only for the JSON value true.
bool isTrue(const QCborMap& message, const QString& key);

// ---- Reading, as devices do: a member that is missing or null is absent; one of another type
// makes the message malformed (MemberError naming it). Each record is immutable.

struct Pending {
    const std::optional<QString> sessionId;
};
struct IncomingRequest {
    const std::optional<QString> sessionId;
    const std::optional<QString> fromId;
};
struct AuthChallenge {
    const std::optional<QString> nonce;
    const std::optional<QString> fromId;
};
struct AuthProof {
    const std::optional<QString> proof;
};
struct AuthResult {
    const bool accepted;  // only for the JSON value true
    const std::optional<QString> reason;
};
// "webrtc.offer" or "webrtc.answer".
struct Description {
    const std::optional<QString> sdp;
};
// An ICE candidate as the peer connection takes it.
struct Candidate {
    const std::optional<QString> candidate;
    const std::optional<QString> sdpMid;
    const std::optional<int> sdpMLineIndex;
};
// "webrtc.ice" for the candidate, absent members written as null.
QCborMap iceCandidate(const Candidate& candidate);
struct Error {
    const std::optional<QString> code;
    const std::optional<QString> text;
};
// The relay members of "registered" or "ice.config" as they came, for their reader's own rules.
struct RelayMembers {
    const bool given;  // the message has "iceServers"
    const QCborValue iceServers;
    const QCborValue iceExpiresAt;
    const QCborValue iceTtlSeconds;
    const bool turnRestEnabled;
};
// One entry of "iceServers" as it came.
struct RelayServerMembers {
    const QCborValue urls;
    const QCborValue username;
    const QCborValue credential;
};

Pending parsePending(const QCborMap& message);
IncomingRequest parseIncomingRequest(const QCborMap& message);
AuthChallenge parseAuthChallenge(const QCborMap& message);
AuthProof parseAuthProof(const QCborMap& message);
AuthResult parseAuthResult(const QCborMap& message);
Description parseDescription(const QCborMap& message);
// None when the message's "candidate" is not an object; a line index that is not an int makes
// it malformed.
std::optional<Candidate> parseIceCandidate(const QCborMap& message);
Error parseError(const QCborMap& message);
// Whether the "error" carries the code, or the "registered" confirms the registration; neither
// throws.
bool hasCode(const QCborMap& error, const QString& code);
bool confirms(const QCborMap& registered, const QString& deviceId, const QString& clientMode);
RelayMembers parseRelayMembers(const QCborMap& message);
RelayServerMembers parseRelayServer(const QCborMap& server);

// ---- Reading, as the broker does: every member named must be there (MemberError otherwise).

// "register". Device IDs compare in upper case; this one is as sent.
struct RegistrationRequest {
    const QString deviceId;
    const QString platform;
    const QString clientMode;  // "host" or "viewer"
};

// The type the message names; none when it names no type. Throws MemberError when "type" is
// not a text.
std::optional<MessageType> declaredType(const QCborMap& message);
// Checked member by member in wire order: the first that breaks its rule is the one named.
RegistrationRequest parseRegistration(const QCborMap& message);
// The "targetId" of a "zedezar.request", upper-cased.
QString parseTargetId(const QCborMap& message);
// The "sessionId" of a session message.
QString parseSessionId(const QCborMap& message);

}  // namespace norvu::wire
