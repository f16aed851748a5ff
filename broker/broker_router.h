#pragma once

#include "broker_registry.h"
#include "connection_id.h"
#include "rate_limiter.h"
#include "session_table.h"
#include "turn_credential_issuer.h"

#include <QByteArrayView>
#include <QCborMap>

#include <map>
#include <optional>
#include <vector>

namespace norvu::broker {

// One message the router wants sent, and the connection it goes to. Immutable; the server sends
// deliveries in the order the router returns them.
class Delivery {
  public:
    Delivery(ConnectionId to, QCborMap message);

    ConnectionId to() const noexcept { return _to; }
    const QCborMap& message() const noexcept { return _message; }

  private:
    ConnectionId _to;
    QCborMap _message;
};

// The broker's protocol: what each client message does to the registrations and sessions, and
// which messages go to whom as a result. It knows no sockets, so every rule can be driven
// directly; bad input only ever produces an "error" for its sender.
class BrokerRouter {
  public:
    // Without an issuer the broker hands out no relay settings.
    explicit BrokerRouter(std::optional<TurnCredentialIssuer> turn);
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

  private:
    std::vector<Delivery> _dispatch(ConnectionId from, const QCborMap& message);
    std::vector<Delivery> _register(ConnectionId from, const QCborMap& message);
    std::vector<Delivery> _refreshIce(ConnectionId from);
    std::vector<Delivery> _requestSession(ConnectionId from, const QCborMap& message);
    // Counts a request offered to the host; false when it comes too soon after many others.
    bool _admitRequestTo(ConnectionId host);
    std::vector<Delivery> _relay(ConnectionId from, const QString& type, const QCborMap& message);
    std::vector<Delivery> _endSession(ConnectionId from, const QCborMap& message);
    std::vector<Delivery> _closeSessionsOf(ConnectionId connection, const QString& why);

    // The sender's registration; throws a "not_registered" refusal without one.
    Registration _registrationOf(ConnectionId connection) const;
    // The session the message names, when the sender takes part in it; throws otherwise.
    BrokerSession _sessionFor(ConnectionId from, const QCborMap& message) const;

    std::vector<Delivery> _accept(ConnectionId from, const Registration& registration);
    bool _isHeld(ConnectionId connection) const;

    struct HeldRegistration {
        ConnectionId connection;
        Registration registration;
    };

    std::optional<TurnCredentialIssuer> _turn;
    BrokerRegistry _registry;
    SessionTable _sessions;
    // By the connection of the host whose device ID they claim; one at a time per host.
    std::map<ConnectionId, HeldRegistration> _held;
    std::vector<ConnectionId> _probes;
    // The requests offered to each host, by its connection. Each viewer's own messages are
    // limited, but many viewers together could flood one host with requests: its user could
    // never answer one, and its challenges would trip its own connection's limit.
    std::map<ConnectionId, RateLimiter> _requestsTo;
};

}  // namespace norvu::broker
