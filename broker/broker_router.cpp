/*
 * Turns each event on a connection, be it a text frame, a close, an answered probe or a cluster
 * reply, into a list of deliveries for the caller to send. A client's text goes through handleText
 * to _dispatch, whose handlers check the sender against the registry, change the registry or the
 * session table, and return or throw. Work that needs the network is queued instead: the caller
 * has to drain takeProbes, and in a cluster takeClaims and takeLookups, after events that may add
 * to them. Until the matching answer or close arrives, a registration waits in _held or _claiming
 * and its sender has had no reply. Messages from other instances enter through handleRemote and
 * share the same tables and most of the same handlers.
 */
#include "broker_router.h"

#include "base/broker_protocol.h"
#include "broker_log.h"
#include "broker_messages.h"
#include "broker_refusal.h"

#include <algorithm>
#include <utility>

namespace norvu::broker {

namespace {

// Requests one host is offered, from all viewers together; bursts may reach twice this. A person
// answers a request in seconds and a viewer that retries waits for its answer first, so honest
// requests come far slower; a script that opens sessions one after another makes two a second.
constexpr double requestsPerSecondToAHost = 5;

using wire::MessageType;

// Shared by _dispatch and handleRemote, so that an unsupported type gets the same code and text
// whether it came from a client or from another instance.
BrokerRefusal unknownType() {
    return BrokerRefusal(refusal::unknownType,
                         QStringLiteral("The broker does not accept this message type."));
}

// The server logs opened and closed connections in the same "connection 7" form, so one search
// finds everything logged about a connection.
QString connectionLabel(ConnectionId connection) {
    return QStringLiteral("connection %1").arg(connection);
}

}  // namespace

Delivery::Delivery(ConnectionId to, QCborMap message, ConnectionId from)
    : _to(to), _message(std::move(message)), _from(from) {}

// `clustered` changes two decisions: _admitHost claims a host's ID before accepting it, and
// _requestSession queues a lookup for a target that has no host here.
BrokerRouter::BrokerRouter(std::optional<TurnCredentialIssuer> turn, bool clustered)
    : _turn(std::move(turn)), _clustered(clustered) {}

// An exception replaces whatever deliveries the handler had gathered with a single error to the
// sender. State changed before the throw is not rolled back, so a handler should make its checks
// before it touches the tables.
std::vector<Delivery> BrokerRouter::handleText(ConnectionId from, QByteArrayView text) {
    try {
        return _dispatch(from, decodeClientMessage(text));
    } catch (const BrokerRefusal& refusal) {
        return {Delivery(from, wire::error(refusal.code(), refusal.message()))};
    } catch (const Failure& failure) {
        // The failure's own text goes to the log; the client gets a fixed sentence that tells it
        // nothing about the broker's insides.
        writeLogLine(QStringLiteral("%1: message not handled: %2")
                         .arg(connectionLabel(from), failure.message()));
        return {Delivery(from, wire::error(refusal::internalError,
                                           QStringLiteral("The broker could not handle the "
                                                          "message.")))};
    }
}

std::vector<Delivery> BrokerRouter::handleClosed(ConnectionId connection) {
    // The registration has to go before the held one is admitted below, since both name the same
    // device ID and the registry would still see the old host.
    _registry.remove(connection);
    _requestsTo.erase(connection);
    _claiming.erase(connection);
    std::vector<Delivery> deliveries =
        _closeSessionsOf(connection, QStringLiteral("a participant left"));
    // A newcomer that leaves while its registration is held withdraws it; otherwise a later close
    // of the probed host would register a connection that no longer exists. The map is keyed by
    // the host, so the newcomer has to be searched for by value.
    std::erase_if(_held,
                  [connection](const auto& held) { return held.second.connection == connection; });
    if (const auto held = _held.find(connection); held != _held.end()) {
        // Copied because the erase destroys the entry, which has to be gone before the device ID
        // gets its new host.
        const HeldRegistration accepted = held->second;
        _held.erase(held);
        // Without a cluster this yields the newcomer's "registered" reply at once. In a cluster it
        // yields nothing and queues a claim, so the caller has to take claims after a close too.
        for (Delivery& delivery : _admitHost(accepted.connection, accepted.registration)) {
            deliveries.push_back(std::move(delivery));
        }
    }
    return deliveries;
}

std::vector<ConnectionId> BrokerRouter::takeProbes() {
    // The exchange leaves an empty queue behind, so a host is handed out once per held
    // registration.
    return std::exchange(_probes, {});
}

std::vector<Delivery> BrokerRouter::handleProbeAnswered(ConnectionId host) {
    const auto held = _held.find(host);
    // Nothing is held when the newcomer left before the answer came, or when the host was probed
    // for another reason, such as the cluster asking for it.
    if (held == _held.end()) {
        return {};
    }
    const HeldRegistration answered = held->second;
    _held.erase(held);
    // The host is still there, so the registry refuses the claim as it would have at once.
    return _acceptOrRefuse(answered.connection, answered.registration);
}

std::vector<Delivery> BrokerRouter::_acceptOrRefuse(ConnectionId from,
                                                    const Registration& registration) {
    try {
        return _accept(from, registration);
    } catch (const BrokerRefusal& refusal) {
        return {Delivery(from, wire::error(refusal.code(), refusal.message()))};
    }
}

std::vector<Delivery> BrokerRouter::_dispatch(ConnectionId from, const QCborMap& message) {
    // Called for its check alone; the result is not used, and the type is read again below as an
    // enum value.
    requireText(message, QStringLiteral("type"));
    const std::optional<MessageType> type = wire::typeOf(message);
    if (type == MessageType::ping) {
        // Answered whoever asks, registered or not: it only shows the link is alive.
        return {Delivery(from, wire::message(MessageType::pong))};
    }
    if (type == MessageType::registration) {
        return _register(from, message);
    }
    if (type == MessageType::iceRefresh) {
        return _refreshIce(from);
    }
    if (type == MessageType::request) {
        return _requestSession(from, message);
    }
    if (type == MessageType::sessionEnd) {
        return _endSession(from, message);
    }
    // A type that is known but neither handled above nor relayed ends in the same refusal as an
    // unknown one.
    if (type && wire::isRelayed(*type)) {
        return _relay(from, *type, message);
    }
    throw unknownType();
}

std::vector<Delivery> BrokerRouter::_register(ConnectionId from, const QCborMap& message) {
    const QString deviceId = requireDeviceId(message, QStringLiteral("deviceId"));
    requireText(message, QStringLiteral("platform"));
    const std::optional<ClientMode> mode =
        parseClientMode(requireText(message, QStringLiteral("clientMode")));
    if (!mode) {
        throw BrokerRefusal(refusal::badMessage,
                            QStringLiteral("The member \"clientMode\" must be host or viewer."));
    }
    const Registration registration(deviceId, *mode);
    // The registry does not know these two kinds of waiting connection yet, so a second
    // registration from one of them has to be caught here. A connection that is already registered
    // passes this check and is left to the registry in _accept.
    if (_isHeld(from) || _claiming.contains(from)) {
        throw BrokerRefusal(refusal::alreadyRegistered,
                            QStringLiteral("This connection is already registered."));
    }
    const std::optional<ConnectionId> host = _registry.hostOf(deviceId);
    // Say connection 12 registers as host of an ID that connection 7 hosts: _held gets an entry
    // for 7 that names 12, 7 is queued for a probe, and 12 hears nothing yet. If 7 answers, 12 is
    // refused; if 7 closes, 12 is admitted. A further claimant, say 15, finds 7 already in _held
    // and falls through to _accept, where the registry decides at once.
    if (*mode == ClientMode::host && host && *host != from && !_registry.find(from) &&
        !_held.contains(*host)) {
        writeLogLine(QStringLiteral("%1: registration of %2 as host held while %3 is probed")
                         .arg(connectionLabel(from), deviceId, connectionLabel(*host)));
        _held.emplace(*host, HeldRegistration{from, registration});
        _probes.push_back(*host);
        return {};
    }
    // Viewers skip this step, as only a host's device ID has to be unique across the cluster. A
    // sender that is already registered skips it too, so that no claim is made on its behalf.
    if (*mode == ClientMode::host && !host && !_registry.find(from)) {
        return _admitHost(from, registration);
    }
    return _accept(from, registration);
}

std::vector<Delivery> BrokerRouter::_admitHost(ConnectionId from,
                                               const Registration& registration) {
    if (!_clustered) {
        return _accept(from, registration);
    }
    // Two of this instance's connections claiming one ID at once: the second is refused, as it
    // would be here alone.
    if (_isClaiming(registration.deviceId())) {
        throw BrokerRefusal(refusal::deviceIdInUse,
                            QStringLiteral("This device ID is already online as a host."));
    }
    // The entry is what handleClaimed and handleClaimRefused look up, so it has to outlive the
    // request, which takeClaims hands away. The empty result means the client waits for one of
    // those two calls.
    _claiming.emplace(from, registration);
    _claimRequests.push_back({from, registration.deviceId()});
    return {};
}

// Claims are keyed by connection, so finding one by device ID means walking all that are pending.
bool BrokerRouter::_isClaiming(const QString& deviceId) const {
    return std::any_of(_claiming.begin(), _claiming.end(), [&deviceId](const auto& claiming) {
        return claiming.second.deviceId() == deviceId;
    });
}

std::vector<Delivery> BrokerRouter::_accept(ConnectionId from, const Registration& registration) {
    const QString modeText = clientModeText(registration.clientMode());
    // The refusal is logged here and thrown on: handleText or _acceptOrRefuse turns it into the
    // error message, depending on who called.
    try {
        _registry.add(from, registration);
    } catch (const BrokerRefusal& refusal) {
        writeLogLine(
            QStringLiteral("%1: registration of %2 as %3 refused (%4)")
                .arg(connectionLabel(from), registration.deviceId(), modeText, refusal.code()));
        throw;
    }
    writeLogLine(QStringLiteral("%1: registered %2 as %3")
                     .arg(connectionLabel(from), registration.deviceId(), modeText));
    QCborMap reply = wire::registered(registration.deviceId(), modeText);
    // The credentials are issued for the device ID, to hosts and viewers alike. Without an issuer
    // the reply goes out without the ICE members.
    if (_turn) {
        reply = withIceMembers(std::move(reply), _turn->issue(registration.deviceId()));
    }
    return {Delivery(from, std::move(reply))};
}

bool BrokerRouter::_isHeld(ConnectionId connection) const {
    return std::any_of(_held.begin(), _held.end(), [connection](const auto& held) {
        return held.second.connection == connection;
    });
}

std::vector<Delivery> BrokerRouter::_refreshIce(ConnectionId from) {
    const Registration registration = _registrationOf(from);
    if (!_turn) {
        throw BrokerRefusal(refusal::iceUnavailable,
                            QStringLiteral("This broker does not issue relay credentials."));
    }
    return {Delivery(from, iceConfigMessage(_turn->issue(registration.deviceId())))};
}

std::vector<Delivery> BrokerRouter::_requestSession(ConnectionId from, const QCborMap& message,
                                                    bool fromRemote) {
    const Registration viewer = _registrationOf(from);
    if (viewer.clientMode() != ClientMode::viewer) {
        throw BrokerRefusal(refusal::wrongClientMode,
                            QStringLiteral("Only a viewer can request a connection."));
    }
    const QString targetId = requireDeviceId(message, QStringLiteral("targetId"));
    const std::optional<ConnectionId> host = _registry.hostOf(targetId);
    // The whole message is kept, because the host's instance runs this same method on it. There
    // `fromRemote` is true, so a target missing there too is refused as offline rather than looked
    // up again, and a request cannot circle between instances.
    if (!host && _clustered && !fromRemote) {
        _lookups.push_back({from, targetId, message});
        return {};
    }
    if (!host) {
        throw BrokerRefusal(refusal::deviceOffline,
                            QStringLiteral("The requested device is not online."));
    }
    // Checked before the viewer's earlier sessions are closed, so a viewer turned away here keeps
    // the session it has.
    if (!_admitRequestTo(*host)) {
        throw BrokerRefusal(
            refusal::tooManyRequests,
            QStringLiteral("The device is receiving too many requests. Try again in a moment."));
    }
    // A viewer follows one session at a time; its earlier one would otherwise linger unseen.
    std::vector<Delivery> deliveries =
        _closeSessionsOf(from, QStringLiteral("the viewer requested another"));
    const BrokerSession session = _sessions.open(from, *host);
    writeLogLine(QStringLiteral("session %1 started: %2 (%3) to %4 (%5)")
                     .arg(session.id(), viewer.deviceId(), connectionLabel(from), targetId,
                          connectionLabel(*host)));
    // The order matters when a viewer asks again for the same host: the host first hears that the
    // old session ended, then gets the new request. Naming the host as the origin of "pending"
    // lets a remote viewer's instance know, in _adoptSession, whom the session is with.
    deliveries.emplace_back(from, wire::pending(session.id()), *host);
    deliveries.emplace_back(*host, wire::incomingRequest(session.id(), viewer.deviceId()), from);
    return deliveries;
}

bool BrokerRouter::_admitRequestTo(ConnectionId host) {
    const auto now = RateLimiter::Clock::now();
    // The first request to a host creates its limiter with a rate of 5 a second and a burst of 10;
    // for later ones try_emplace leaves the existing limiter and its count alone. The entry lives
    // until handleClosed erases it.
    const auto limiter =
        _requestsTo.try_emplace(host, requestsPerSecondToAHost, 2 * requestsPerSecondToAHost, now)
            .first;
    return limiter->second.admit(now);
}

std::vector<Delivery> BrokerRouter::_relay(ConnectionId from, MessageType type,
                                           const QCborMap& message) {
    const Registration sender = _registrationOf(from);
    const BrokerSession session = _sessionFor(from, message);
    // A challenge goes out with the device ID under which its sender registered, taken from the
    // registry rather than from the message. Other relayed types pass unchanged.
    const bool namesSender = type == MessageType::authChallenge;
    return {Delivery(session.peerOf(from),
                     namesSender ? withSender(message, sender.deviceId()) : message, from)};
}

std::vector<Delivery> BrokerRouter::_endSession(ConnectionId from, const QCborMap& message) {
    // Looked up before the session, so an unregistered sender is refused even if the session it
    // names is gone.
    const Registration sender = _registrationOf(from);
    const QString sessionId = requireText(message, QStringLiteral("sessionId"));
    const std::optional<BrokerSession> found = _sessions.findFor(sessionId, from);
    if (!found) {
        // Both sides may end a session at the same moment, so ending one that is gone is no
        // error; a session the sender takes no part in is left alone just the same.
        return {};
    }
    const BrokerSession session = *found;
    _sessions.close(session);
    writeLogLine(QStringLiteral("session %1 ended by %2").arg(session.id(), sender.deviceId()));
    return {Delivery(session.peerOf(from), wire::sessionEnded(session.id()), from)};
}

std::vector<Delivery> BrokerRouter::_closeSessionsOf(ConnectionId connection, const QString& why) {
    std::vector<Delivery> deliveries;
    // The notice goes to the other side of each session; `connection` itself is told nothing,
    // since it has either left or just asked for a new session.
    for (const BrokerSession& session : _sessions.closeAllOf(connection)) {
        writeLogLine(QStringLiteral("session %1 ended: %2").arg(session.id(), why));
        deliveries.emplace_back(session.peerOf(connection), wire::sessionEnded(session.id()),
                                connection);
    }
    return deliveries;
}

std::vector<ClaimRequest> BrokerRouter::takeClaims() {
    return std::exchange(_claimRequests, {});
}

std::vector<Delivery> BrokerRouter::handleClaimed(ConnectionId connection) {
    const auto claiming = _claiming.find(connection);
    // handleClosed drops the claim of a connection that leaves, so an answer that comes after that
    // finds nothing and is ignored.
    if (claiming == _claiming.end()) {
        return {};
    }
    const Registration registration = claiming->second;
    _claiming.erase(claiming);
    // The registry still has the last word: if it refuses the registration despite the claim, the
    // client gets that refusal as its answer.
    return _acceptOrRefuse(connection, registration);
}

std::vector<Delivery> BrokerRouter::handleClaimRefused(ConnectionId connection,
                                                       const QString& code) {
    const auto claiming = _claiming.find(connection);
    if (claiming == _claiming.end()) {
        return {};
    }
    const QString deviceId = claiming->second.deviceId();
    _claiming.erase(claiming);
    writeLogLine(QStringLiteral("%1: registration of %2 as host refused (%3)")
                     .arg(connectionLabel(connection), deviceId, code));
    // The client receives `code` as given; the text tells a taken ID from any other code, which is
    // reported as a passing trouble worth another try.
    const QString text =
        code == QLatin1String(refusal::deviceIdInUse)
            ? QStringLiteral("This device ID is already online as a host.")
            : QStringLiteral(
                  "The broker cannot check this device ID right now. Try again in a "
                  "moment.");
    return {Delivery(connection, wire::error(code, text))};
}

std::vector<HostLookup> BrokerRouter::takeLookups() {
    return std::exchange(_lookups, {});
}

std::vector<Delivery> BrokerRouter::handleHostNotFound(ConnectionId viewer) {
    // The viewer may have left while the other instances were being asked.
    if (!_registry.find(viewer)) {
        return {};
    }
    return {Delivery(viewer, wire::error(refusal::deviceOffline,
                                         QStringLiteral("The requested device is not online.")))};
}

void BrokerRouter::addRemote(ConnectionId connection, const Registration& registration) {
    // Remote connections share the registry with local ones, which is why _registrationOf, and
    // with it _requestSession and _relay, works on their handles unchanged.
    _registry.addRemote(connection, registration);
}

// `to` picks the recipient for errors and "pending" messages. A request finds its host by the
// target ID inside it, and session messages go to the sender's peer in the session table, whatever
// `to` says.
std::vector<Delivery> BrokerRouter::handleRemote(ConnectionId from, ConnectionId to,
                                                 const QCborMap& message) {
    const std::optional<MessageType> type = wire::typeOf(message);
    const std::optional<Registration> recipient = _registry.find(to);
    try {
        // Has to come before the test of `from`: an error may be the other instance's own, with 0
        // as its sender, and would otherwise be dropped. It is passed on only while its recipient
        // is still registered.
        if (type == MessageType::error) {
            // The other instance's answer to a request of `to`.
            return recipient ? std::vector{Delivery(to, message)} : std::vector<Delivery>{};
        }
        if (!from) {
            return {};  // from a connection that left before this instance knew it
        }
        if (type == MessageType::request) {
            return _requestSession(from, message, true);
        }
        if (type == MessageType::pending) {
            return _adoptSession(from, to, message);
        }
        if (type == MessageType::sessionEnded) {
            return _endRemoteSession(from, message);
        }
        if (type && wire::isRelayed(*type)) {
            return _relay(from, *type, message);
        }
        throw unknownType();
    } catch (const BrokerRefusal& refusal) {
        // The refusal travels back to the remote sender, with `to` as its origin, and the server
        // forwards it because `from` is a remote handle.
        return {Delivery(from, wire::error(refusal.code(), refusal.message()), to)};
    } catch (const Failure& failure) {
        // Unlike in handleText, the sender gets no answer; the failure is only logged.
        writeLogLine(QStringLiteral("a message from another instance not handled: %1")
                         .arg(failure.message()));
        return {};
    }
}

// The second half of a request that went through takeLookups: the host's instance has opened the
// session, and this one records it under the same ID, so that later messages naming that ID are
// found on both sides.
std::vector<Delivery> BrokerRouter::_adoptSession(ConnectionId host, ConnectionId viewer,
                                                  const QCborMap& message) {
    const std::optional<Registration> registration = _registry.find(viewer);
    const QString sessionId = requireText(message, QStringLiteral("sessionId"));
    if (!registration || registration->clientMode() != ClientMode::viewer) {
        // The viewer left meanwhile: the session ends on the host's side too.
        return {Delivery(host, wire::sessionEnded(sessionId), viewer)};
    }
    // The viewer's earlier sessions end only now, because _requestSession returned before closing
    // them when it queued the lookup. A viewer whose target turns out to be offline therefore
    // keeps its session.
    std::vector<Delivery> deliveries =
        _closeSessionsOf(viewer, QStringLiteral("the viewer requested another"));
    const std::optional<BrokerSession> session = _sessions.adopt(sessionId, viewer, host);
    if (!session) {
        // The peers of the sessions just closed still have to be told, so the list is returned
        // even without a new session.
        return deliveries;
    }
    const std::optional<Registration> hostRegistration = _registry.find(host);
    writeLogLine(QStringLiteral("session %1 started: %2 (%3) to %4 on another instance")
                     .arg(session->id(), registration->deviceId(), connectionLabel(viewer),
                          hostRegistration ? hostRegistration->deviceId() : QString()));
    deliveries.emplace_back(viewer, message, host);
    return deliveries;
}

// Unlike _endSession, this needs no registration for the sender. A session that is already gone is
// ignored here as well, since both sides may end it at once.
std::vector<Delivery> BrokerRouter::_endRemoteSession(ConnectionId from, const QCborMap& message) {
    const std::optional<BrokerSession> session =
        _sessions.findFor(requireText(message, QStringLiteral("sessionId")), from);
    if (!session) {
        return {};
    }
    _sessions.close(*session);
    writeLogLine(QStringLiteral("session %1 ended on another instance").arg(session->id()));
    return {Delivery(session->peerOf(from), wire::sessionEnded(session->id()), from)};
}

// Returns a copy, so callers can go on using it after the registry changes.
Registration BrokerRouter::_registrationOf(ConnectionId connection) const {
    std::optional<Registration> registration = _registry.find(connection);
    if (!registration) {
        throw BrokerRefusal(refusal::notRegistered,
                            QStringLiteral("This connection must register first."));
    }
    return *std::move(registration);
}

BrokerSession BrokerRouter::_sessionFor(ConnectionId from, const QCborMap& message) const {
    const QString sessionId = requireText(message, QStringLiteral("sessionId"));
    // The lookup takes the sender into account, so a session between two other connections gives
    // the same refusal as one that does not exist.
    std::optional<BrokerSession> session = _sessions.findFor(sessionId, from);
    if (!session) {
        throw BrokerRefusal(refusal::unknownSession,
                            QStringLiteral("This connection takes no part in that session."));
    }
    return *std::move(session);
}

}  // namespace norvu::broker
