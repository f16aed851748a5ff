// The router's rules as one instance of a cluster: host device IDs claimed across the cluster,
// viewers' requests looked up on the other instances, and the other instances' connections under
// local handles.
#include "broker_router.h"

#include "base/broker_protocol.h"
#include "broker_log.h"
#include "broker_refusal.h"

#include <algorithm>
#include <utility>

namespace norvu::broker {

using wire::MessageType;

// Alone, the broker accepts the host at once. In a cluster the registration is parked in _claiming
// and a claim is queued for takeClaims(); the empty result means the host hears nothing until
// handleClaimed() or handleClaimRefused() settles it.
std::vector<Delivery> BrokerRouter::_admitHost(ConnectionId from,
                                               const Registration& registration) {
    if (!_clustered) {
        return _accept(from, registration);
    }
    // Two of this instance's connections claiming one ID at once: the second is refused, as it
    // would be here alone.
    if (_isClaiming(registration.deviceId())) {
        throw BrokerRefusal::of(refusal::deviceIdInUse);
    }
    _claiming.emplace(from, registration);
    _claimRequests.push_back({from, registration.deviceId()});
    return {};
}

// Searches by device ID although the entries are keyed by connection, and sees only claims whose
// outcome is still open.
bool BrokerRouter::_isClaiming(const QString& deviceId) const {
    return std::any_of(_claiming.begin(), _claiming.end(), [&deviceId](const auto& claiming) {
        return claiming.second.deviceId() == deviceId;
    });
}

// Empties the queue while handing it over, so that no claim is started twice.
std::vector<ClaimRequest> BrokerRouter::takeClaims() {
    return std::exchange(_claimRequests, {});
}

// The outcome comes some time after the request, so the connection may no longer be waiting; then
// nothing is sent. Otherwise the registration goes on from where _admitHost() parked it.
std::vector<Delivery> BrokerRouter::handleClaimed(ConnectionId connection) {
    const auto claiming = _claiming.find(connection);
    if (claiming == _claiming.end()) {
        return {};
    }
    // A copy, since the erase destroys the entry it comes from.
    const Registration registration = claiming->second;
    _claiming.erase(claiming);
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
    return {Delivery(connection, BrokerRefusal::of(code).error())};
}

std::vector<HostLookup> BrokerRouter::takeLookups() {
    return std::exchange(_lookups, {});
}

// The look-up took time, so a viewer that has left meanwhile gets no answer.
std::vector<Delivery> BrokerRouter::handleHostNotFound(ConnectionId viewer) {
    if (!_registry.find(viewer)) {
        return {};
    }
    return {Delivery(viewer, BrokerRefusal::of(refusal::deviceOffline).error())};
}

void BrokerRouter::addRemote(ConnectionId connection, const Registration& registration) {
    _registry.addRemote(connection, registration);
}

// `from` is the local handle of the other instance's connection, or 0 when it has none; `to` is
// the connection here. A refused message is answered to `from` with `to` as the sender, so that
// BrokerCluster::forward() can tell the other instance who answered.
std::vector<Delivery> BrokerRouter::handleRemote(ConnectionId from, ConnectionId to,
                                                 const QCborMap& message) {
    const std::optional<MessageType> type = wire::typeOf(message);
    const std::optional<Registration> recipient = _registry.find(to);
    try {
        // Tested before `from`, since an error must reach the requester even when its sender has
        // no handle here.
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
        throw BrokerRefusal::of(refusal::unknownType);
    } catch (const BrokerRefusal& refusal) {
        return {Delivery(from, refusal.error(), to)};
    } catch (const wire::MemberError& error) {
        return {Delivery(from, BrokerRefusal(error).error(), to)};
    } catch (const Failure& failure) {
        writeLogLine(QStringLiteral("a message from another instance not handled: %1")
                         .arg(failure.message()));
        return {};
    }
}

// Runs on the viewer's instance once the host's instance reports a pending session. The viewer's
// earlier sessions are closed before the new one is adopted, and it is adopted under the ID in the
// message, so that both instances know it by the same ID.
std::vector<Delivery> BrokerRouter::_adoptSession(ConnectionId host, ConnectionId viewer,
                                                  const QCborMap& message) {
    const std::optional<Registration> registration = _registry.find(viewer);
    const QString sessionId = wire::parseSessionId(message);
    if (!registration || registration->clientMode() != ClientMode::viewer) {
        // The viewer left meanwhile: the session ends on the host's side too.
        return {Delivery(host, wire::sessionEnded(sessionId), viewer)};
    }
    std::vector<Delivery> deliveries =
        _closeSessionsOf(viewer, QStringLiteral("the viewer requested another"));
    const std::optional<BrokerSession> session = _sessions.adopt(sessionId, viewer, host);
    // The earlier sessions are closed by now, so their notices go out even when the new one is not
    // adopted.
    if (!session) {
        return deliveries;
    }
    const std::optional<Registration> hostRegistration = _registry.find(host);
    writeLogLine(QStringLiteral("session %1 started: %2 (%3) to %4 on another instance")
                     .arg(session->id(), registration->deviceId(), connectionLabel(viewer),
                          hostRegistration ? hostRegistration->deviceId() : QString()));
    deliveries.emplace_back(viewer, message, host);
    return deliveries;
}

// Looks the session up by its ID together with the sender's handle. A notice that matches no
// session here has no effect and gets no answer.
std::vector<Delivery> BrokerRouter::_endRemoteSession(ConnectionId from, const QCborMap& message) {
    const std::optional<BrokerSession> session =
        _sessions.findFor(wire::parseSessionId(message), from);
    if (!session) {
        return {};
    }
    return _close(*session, from,
                  QStringLiteral("session %1 ended on another instance").arg(session->id()));
}

}  // namespace norvu::broker
