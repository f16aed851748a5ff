/*
 * Keeps waiting registrations in a map keyed by the probed host, with a separate queue of hosts
 * still to be probed.
 */
#include "held_registrations.h"

#include <algorithm>
#include <utility>

namespace norvu::broker {

void HeldRegistrations::hold(ConnectionId host, ConnectionId connection,
                             const Registration& registration) {
    // emplace() leaves an existing entry as it is, while the probe is queued regardless, so the
    // caller must check waitsOn(host) first.
    _held.emplace(host, Held{connection, registration});
    _probes.push_back(host);
}

bool HeldRegistrations::isHeld(ConnectionId connection) const {
    return std::any_of(_held.begin(), _held.end(), [connection](const auto& held) {
        return held.second.connection == connection;
    });
}

std::optional<HeldRegistrations::Held> HeldRegistrations::release(ConnectionId host) {
    const auto held = _held.find(host);
    if (held == _held.end()) {
        return std::nullopt;
    }
    Held released = held->second;
    _held.erase(held);
    return released;
}

void HeldRegistrations::forget(ConnectionId connection) {
    // A probe already queued stays queued; release() for that host then finds nothing.
    std::erase_if(_held,
                  [connection](const auto& held) { return held.second.connection == connection; });
}

std::vector<ConnectionId> HeldRegistrations::takeProbes() {
    return std::exchange(_probes, {});
}

}  // namespace norvu::broker
