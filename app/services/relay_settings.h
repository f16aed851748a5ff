// The ICE servers a new peer connection gets: the compiled list, or the broker's short-lived
// relay servers while they are fresh, and the one refresh that renews them before a connection
// is made. Expiry runs on the injected clock.
#pragma once

#include "base/clock.h"
#include "base/completion.h"
#include "models/ice_server.h"

#include <QCborMap>
#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace norvu {

class RelaySettings {
  public:
    RelaySettings(QList<IceServer> compiledServers, Clock& clock);
    RelaySettings(const RelaySettings&) = delete;
    RelaySettings& operator=(const RelaySettings&) = delete;

    const QList<IceServer>& iceServers() const { return _iceServers; }

    // The relay members of "registered" (the compiled list when it has none) and whether the
    // broker renews relay credentials. False for invalid members, which change nothing.
    bool applyRegistration(const QCborMap& message);
    // The relay members of "ice.config". False for missing or invalid members, which change
    // nothing; invalid ones also fail a refresh that waits for them.
    bool applyConfiguration(const QCborMap& message);
    // Back to the compiled list, as on a new or lost broker link.
    void useCompiled();

    // When the broker renews credentials and those in use are stale, asks with requestRefresh
    // and waits for fresh ones; concurrent callers share one request. Throws TimeoutError or
    // StateError with the user's text when no fresh settings arrive.
    QCoro::Task<void> ensureFresh(std::function<void()> requestRefresh);
    // Ends a refresh that waits, with a StateError of message.
    void failPendingRefresh(const QString& message);

  private:
    bool _apply(const QCborMap& message, bool registration);
    bool _isFresh() const;

    const QList<IceServer> _compiledServers;
    Clock& _clock;
    QList<IceServer> _iceServers;
    bool _turnRestEnabled = false;
    // Set while the broker's servers are in use.
    std::optional<qint64> _expiresAtMs;
    // Exists while a refresh waits for the broker's answer.
    std::shared_ptr<Completion> _pendingRefresh;
};

}  // namespace norvu
