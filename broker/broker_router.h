#pragma once

#include "base/broker_protocol.h"
#include "broker_registry.h"
#include "connection_id.h"
#include "held_registrations.h"
#include "rate_limiter.h"
#include "session_table.h"
#include "turn_credential_issuer.h"

#include <QByteArrayView>
#include <QCborMap>

#include <map>
#include <optional>
#include <vector>

namespace norvu::broker {

// One message the router wants sent, the connection it goes to and the connection it comes from
// (0: the broker's own). Immutable; the server sends deliveries in the order the router returns
// them.
class Delivery {
  public:
    Delivery(ConnectionId to, QCborMap message, ConnectionId from = 0);

    ConnectionId to() const noexcept { return _to; }
    const QCborMap& message() const noexcept { return _message; }
    ConnectionId from() const noexcept { return _from; }

  private:
    ConnectionId _to;
    QCborMap _message;
    ConnectionId _from;
};

// A host registration that waits for its device ID to be claimed across the cluster.
struct ClaimRequest {
    ConnectionId connection;
    QString deviceId;
};

// A viewer's request for a device that has no host on this instance.
struct HostLookup {
    ConnectionId viewer;
    QString targetId;
    QCborMap request;
};

// The broker's protocol: what each client message does to the registrations and sessions, and
// which messages go to whom as a result. It knows no sockets, so every rule can be driven
// directly; bad input only ever produces an "error" for its sender. Its rules for this
// instance's own connections are in broker_router.cpp, those for a cluster's other instances in
// broker_router_cluster.cpp.
class BrokerRouter {
  public:
    // Without an issuer the broker hands out no relay settings. As one instance of a cluster,
    // host device IDs are claimed across the cluster, and devices not found here are looked for
    // on the other instances.
    explicit BrokerRouter(std::optional<TurnCredentialIssuer> turn, bool clustered = false);
    BrokerRouter(const BrokerRouter&) = delete;
    BrokerRouter& operator=(const BrokerRouter&) = delete;

    // One text frame from a connection.
    std::vector<Delivery> handleText(ConnectionId from, QByteArrayView text);
    // The connection is gone: its registration and sessions end, and a host registration held
    // for its device ID is accepted.
    std::vector<Delivery> handleClosed(ConnectionId connection);

    // A host that comes back on a new connection before the broker has noticed that its old one
    // died would be refused for up to two ping intervals. So a host registration for a device ID
    // that has a host is held, and the broker probes that host's connection: the connections to
    // probe, each once.
    std::vector<ConnectionId> takeProbes();
    // The probed host answered: it is alive, and the registration held for its ID is refused.
    // (When it does not answer, the broker drops it and handleClosed accepts the held one.)
    std::vector<Delivery> handleProbeAnswered(ConnectionId host);

    // ---- As one instance of a cluster ----

    // Host registrations to claim, each once; each is answered by handleClaimed or
    // handleClaimRefused.
    std::vector<ClaimRequest> takeClaims();
    std::vector<Delivery> handleClaimed(ConnectionId connection);
    // `code` is refusal::deviceIdInUse or refusal::registryUnavailable.
    std::vector<Delivery> handleClaimRefused(ConnectionId connection, const QString& code);

    // Requests to pass to the instance of the target's host, each once.
    std::vector<HostLookup> takeLookups();
    // No instance has a host for the viewer's target.
    std::vector<Delivery> handleHostNotFound(ConnectionId viewer);

    // A connection of another instance, under a local handle, as it registered there.
    void addRemote(ConnectionId connection, const Registration& registration);
    // A message another instance passes on from its connection `from` (a handle of addRemote,
    // or 0 for that instance itself) to this instance's connection `to`: a request, a session
    // message, or the answer to a request of `to`. It meets the same checks as from a
    // connection of this instance.
    std::vector<Delivery> handleRemote(ConnectionId from, ConnectionId to, const QCborMap& message);

    std::optional<Registration> registrationOf(ConnectionId connection) const {
        return _registry.find(connection);
    }
    std::optional<ConnectionId> hostOf(const QString& deviceId) const {
        return _registry.hostOf(deviceId);
    }
    bool takesPartInSessions(ConnectionId connection) const {
        return _sessions.takesPart(connection);
    }

  private:
    std::vector<Delivery> _dispatch(ConnectionId from, const QCborMap& message);
    std::vector<Delivery> _register(ConnectionId from, const QCborMap& message);
    std::vector<Delivery> _refreshIce(ConnectionId from);
    // A request from a remote viewer is for a host of this instance only.
    std::vector<Delivery> _requestSession(ConnectionId from, const QCborMap& message,
                                          bool fromRemote = false);
    // Counts a request offered to the host; false when it comes too soon after many others.
    bool _admitRequestTo(ConnectionId host);
    std::vector<Delivery> _relay(ConnectionId from, wire::MessageType type,
                                 const QCborMap& message);
    std::vector<Delivery> _endSession(ConnectionId from, const QCborMap& message);
    // Closes the session that `by` ends, and tells its peer.
    std::vector<Delivery> _close(const BrokerSession& session, ConnectionId by,
                                 const QString& logLine);
    std::vector<Delivery> _closeSessionsOf(ConnectionId connection, const QString& why);

    // The sender's registration; throws a "not_registered" refusal without one.
    Registration _registrationOf(ConnectionId connection) const;
    // The session the message names, when the sender takes part in it; throws otherwise.
    BrokerSession _sessionFor(ConnectionId from, const QCborMap& message) const;

    std::vector<Delivery> _accept(ConnectionId from, const Registration& registration);
    // _accept, with its refusal as the answer.
    std::vector<Delivery> _acceptOrRefuse(ConnectionId from, const Registration& registration);

    // Accepts a host registration, after claiming its ID across the cluster when there is one.
    std::vector<Delivery> _admitHost(ConnectionId from, const Registration& registration);
    bool _isClaiming(const QString& deviceId) const;
    std::vector<Delivery> _adoptSession(ConnectionId host, ConnectionId viewer,
                                        const QCborMap& message);
    std::vector<Delivery> _endRemoteSession(ConnectionId from, const QCborMap& message);

    std::optional<TurnCredentialIssuer> _turn;
    bool _clustered;
    BrokerRegistry _registry;
    SessionTable _sessions;
    HeldRegistrations _held;
    // Host registrations waiting for their cluster-wide claim, by connection.
    std::map<ConnectionId, Registration> _claiming;
    std::vector<ClaimRequest> _claimRequests;
    std::vector<HostLookup> _lookups;
    // The requests offered to each host, by its connection. Each viewer's own messages are
    // limited, but many viewers together could flood one host with requests: its user could
    // never answer one, and its challenges would trip its own connection's limit.
    std::map<ConnectionId, RateLimiter> _requestsTo;
};

}  // namespace norvu::broker
