// Host registrations that wait while the broker probes the host already registered with their
// device ID: a host that comes back on a new connection before its old one is seen to be dead
// would otherwise be refused. One held registration per probed host; each probe is asked for once.
#pragma once

#include "broker_registry.h"
#include "connection_id.h"

#include <map>
#include <optional>
#include <vector>

namespace norvu::broker {

class HeldRegistrations {
  public:
    struct Held {
        ConnectionId connection;
        Registration registration;
    };

    // Holds the registration of `connection` until `host` is known to be alive or gone, and asks
    // for `host` to be probed.
    void hold(ConnectionId host, ConnectionId connection, const Registration& registration);
    // Whether a registration waits on the probe of `host`.
    bool waitsOn(ConnectionId host) const { return _held.contains(host); }
    // Whether `connection` waits with a registration.
    bool isHeld(ConnectionId connection) const;
    // The registration that waited on `host`, no longer held.
    std::optional<Held> release(ConnectionId host);
    // The registration `connection` waits with is dropped.
    void forget(ConnectionId connection);
    // The hosts to probe, each once.
    std::vector<ConnectionId> takeProbes();

  private:
    std::map<ConnectionId, Held> _held;  // by the connection of the probed host
    std::vector<ConnectionId> _probes;
};

}  // namespace norvu::broker
