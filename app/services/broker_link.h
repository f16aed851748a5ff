// The device's registration with the first reachable of its brokers: it connects through the
// signaling client, goes on from the broker after a lost one, retries on the back-off schedule
// and finds the standby brokers an outbound target has not been looked for on. What the link
// goes through is published as a stage and a status; what a lost link means for a session is
// its owner's to decide.
#pragma once

#include "base/clock.h"
#include "models/session_state.h"
#include "services/signaling_client.h"

#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace norvu {

// The waits between attempts while no broker is reachable: 1, 2, 4, 8, then 16 s each, until a
// registration succeeds.
class ReconnectBackoff {
  public:
    static constexpr std::chrono::seconds longest{16};

    // The wait before the next attempt; each call counts one more failure.
    std::chrono::seconds next();
    void reset() { _failures = 0; }

  private:
    int _failures = 0;
};

class BrokerLink {
  public:
    struct Events {
        SignalingClient::MessageHandler message;
        // A registered link was lost without this side closing it; the error may be null.
        std::function<void(std::exception_ptr error)> lost;
        // The link's stage and status: what the screens show of it.
        std::function<void(SessionStage stage, bool isError, const QString& status)> status;
        // The back-off has run out: the owner connects again from the broker at startIndex.
        std::function<void(int startIndex)> reconnect;
    };

    enum class Outcome { registered, exhausted, superseded };

    // endpoints is never empty.
    BrokerLink(QStringList endpoints, QString clientMode, Events events,
               WebSocketChannelFactory channelFactory, SignalingTimeouts timeouts, Clock& clock);
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    // Registers deviceId with the first broker from startIndex on that accepts it; with admit,
    // only with the brokers it admits. When none does, publishes the failure.
    QCoro::Task<Outcome> connect(QString deviceId, int startIndex,
                                 std::function<bool(const QString&)> admit = {});
    // Asks the owner to connect again from startIndex once the back-off has passed, unless an
    // attempt is scheduled already.
    void scheduleReconnect(int startIndex);
    // A registration succeeded: the back-off starts over.
    void registered() { _backoff.reset(); }
    // A new list, to be connected from its first broker.
    void replaceEndpoints(QStringList endpoints);
    // The attempt under way gives up, and none is scheduled.
    void stop();
    QCoro::Task<void> close() { return _signaling.close(); }

    bool isRegistered() const { return _signaling.isRegistered(); }
    bool isOpen() const { return _signaling.isOpen(); }
    // Throws StateError when no socket is open.
    void send(const QCborMap& message) { _signaling.send(message); }

    const QString& serverUrl() const { return _serverUrl; }
    int activeIndex() const { return _activeIndex; }
    qsizetype size() const { return _endpoints.size(); }
    // The endpoints, the one in use first.
    QStringList endpoints() const;
    // The index of a broker not yet asked, none when every one has been.
    std::optional<int> nextUntried(const QSet<QString>& tried) const;

  private:
    QStringList _endpoints;
    const QString _clientMode;
    Events _events;
    Clock& _clock;
    SignalingClient _signaling;
    QString _serverUrl;
    int _activeIndex = 0;
    // Each connect counts one; an older one that resumes finds itself superseded.
    int _attempt = 0;
    ReconnectBackoff _backoff;
    std::unique_ptr<ScheduledCall> _reconnectTimer;
};

}  // namespace norvu
