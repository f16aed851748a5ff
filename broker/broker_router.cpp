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

}  // namespace

Delivery::Delivery(ConnectionId to, QCborMap message, ConnectionId from)
    : _to(to), _message(std::move(message)), _from(from) {}

// `clustered` changes two decisions: _admitHost claims a host's ID before accepting it, and
// _requestSession queues a lookup for a target that has no host here.
BrokerRouter::BrokerRouter(std::optional<TurnCredentialIssuer> turn, bool clustered)
    : _turn(std::move(turn)), _clustered(clustered) {}

std::vector<Delivery> BrokerRouter::handleText(ConnectionId from, QByteArrayView text) {
    try {
        return _dispatch(from, decodeClientMessage(text));
    } catch (const BrokerRefusal& refusal) {
        return {Delivery(from, refusal.error())};
    } catch (const wire::MemberError& error) {
        return {Delivery(from, BrokerRefusal(error).error())};
    } catch (const Failure& failure) {
        writeLogLine(QStringLiteral("%1: message not handled: %2")
                         .arg(connectionLabel(from), failure.message()));
        return {Delivery(from, BrokerRefusal::of(refusal::internalError).error())};
    }
}

std::vector<Delivery> BrokerRouter::handleClosed(ConnectionId connection) {
    _registry.remove(connection);
    _requestsTo.erase(connection);
    _claiming.erase(connection);
    std::vector<Delivery> deliveries =
        _closeSessionsOf(connection, QStringLiteral("a participant left"));
    _held.forget(connection);
    if (const auto accepted = _held.release(connection)) {
        for (Delivery& delivery : _admitHost(accepted->connection, accepted->registration)) {
            deliveries.push_back(std::move(delivery));
        }
    }
    return deliveries;
}

std::vector<ConnectionId> BrokerRouter::takeProbes() {
    return _held.takeProbes();
}

std::vector<Delivery> BrokerRouter::handleProbeAnswered(ConnectionId host) {
    const auto answered = _held.release(host);
    if (!answered) {
        return {};
    }
    // The host is still there, so the registry refuses the claim as it would have at once.
    return _acceptOrRefuse(answered->connection, answered->registration);
}

std::vector<Delivery> BrokerRouter::_acceptOrRefuse(ConnectionId from,
                                                    const Registration& registration) {
    try {
        return _accept(from, registration);
    } catch (const BrokerRefusal& refusal) {
        return {Delivery(from, refusal.error())};
    }
}

std::vector<Delivery> BrokerRouter::_dispatch(ConnectionId from, const QCborMap& message) {
    const std::optional<MessageType> type = wire::declaredType(message);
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
    if (type && wire::isRelayed(*type)) {
        return _relay(from, *type, message);
    }
    throw BrokerRefusal::of(refusal::unknownType);
}

std::vector<Delivery> BrokerRouter::_register(ConnectionId from, const QCborMap& message) {
    const wire::RegistrationRequest request = wire::parseRegistration(message);
    const QString deviceId = request.deviceId.toUpper();
    // The parse lets only "host" and "viewer" through.
    const ClientMode mode = parseClientMode(request.clientMode).value_or(ClientMode::viewer);
    const Registration registration(deviceId, mode);
    if (_held.isHeld(from) || _claiming.contains(from)) {
        throw BrokerRefusal::of(refusal::alreadyRegistered);
    }
    const std::optional<ConnectionId> host = _registry.hostOf(deviceId);
    if (mode == ClientMode::host && host && *host != from && !_registry.find(from) &&
        !_held.waitsOn(*host)) {
        writeLogLine(QStringLiteral("%1: registration of %2 as host held while %3 is probed")
                         .arg(connectionLabel(from), deviceId, connectionLabel(*host)));
        _held.hold(*host, from, registration);
        return {};
    }
    if (mode == ClientMode::host && !host && !_registry.find(from)) {
        return _admitHost(from, registration);
    }
    return _accept(from, registration);
}

std::vector<Delivery> BrokerRouter::_accept(ConnectionId from, const Registration& registration) {
    const QString modeText = clientModeText(registration.clientMode());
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
    const QString& deviceId = registration.deviceId();
    return {Delivery(
        from, _turn ? wire::registered(deviceId, modeText, relayCredentials(_turn->issue(deviceId)))
                    : wire::registered(deviceId, modeText))};
}

std::vector<Delivery> BrokerRouter::_refreshIce(ConnectionId from) {
    const Registration registration = _registrationOf(from);
    if (!_turn) {
        throw BrokerRefusal::of(refusal::iceUnavailable);
    }
    return {
        Delivery(from, wire::iceConfig(relayCredentials(_turn->issue(registration.deviceId()))))};
}

std::vector<Delivery> BrokerRouter::_requestSession(ConnectionId from, const QCborMap& message,
                                                    bool fromRemote) {
    const Registration viewer = _registrationOf(from);
    if (viewer.clientMode() != ClientMode::viewer) {
        throw BrokerRefusal::of(refusal::wrongClientMode);
    }
    const QString targetId = wire::parseTargetId(message);
    const std::optional<ConnectionId> host = _registry.hostOf(targetId);
    if (!host && _clustered && !fromRemote) {
        _lookups.push_back({from, targetId, message});
        return {};
    }
    if (!host) {
        throw BrokerRefusal::of(refusal::deviceOffline);
    }
    if (!_admitRequestTo(*host)) {
        throw BrokerRefusal::of(refusal::tooManyRequests);
    }
    // A viewer follows one session at a time; its earlier one would otherwise linger unseen.
    std::vector<Delivery> deliveries =
        _closeSessionsOf(from, QStringLiteral("the viewer requested another"));
    const BrokerSession session = _sessions.open(from, *host);
    writeLogLine(QStringLiteral("session %1 started: %2 (%3) to %4 (%5)")
                     .arg(session.id(), viewer.deviceId(), connectionLabel(from), targetId,
                          connectionLabel(*host)));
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
    const bool namesSender = type == MessageType::authChallenge;
    return {Delivery(session.peerOf(from),
                     namesSender ? wire::withSender(message, sender.deviceId()) : message, from)};
}

std::vector<Delivery> BrokerRouter::_endSession(ConnectionId from, const QCborMap& message) {
    const Registration sender = _registrationOf(from);
    const std::optional<BrokerSession> found =
        _sessions.findFor(wire::parseSessionId(message), from);
    if (!found) {
        // Both sides may end a session at the same moment, so ending one that is gone is no
        // error; a session the sender takes no part in is left alone just the same.
        return {};
    }
    return _close(*found, from,
                  QStringLiteral("session %1 ended by %2").arg(found->id(), sender.deviceId()));
}

std::vector<Delivery> BrokerRouter::_close(const BrokerSession& session, ConnectionId by,
                                           const QString& logLine) {
    _sessions.close(session);
    writeLogLine(logLine);
    return {Delivery(session.peerOf(by), wire::sessionEnded(session.id()), by)};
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

Registration BrokerRouter::_registrationOf(ConnectionId connection) const {
    std::optional<Registration> registration = _registry.find(connection);
    if (!registration) {
        throw BrokerRefusal::of(refusal::notRegistered);
    }
    return *std::move(registration);
}

BrokerSession BrokerRouter::_sessionFor(ConnectionId from, const QCborMap& message) const {
    std::optional<BrokerSession> session = _sessions.findFor(wire::parseSessionId(message), from);
    if (!session) {
        throw BrokerRefusal::of(refusal::unknownSession);
    }
    return *std::move(session);
}

}  // namespace norvu::broker
