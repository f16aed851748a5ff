// The device's registration with the first reachable of its brokers: it connects through the
// signaling client, goes on from the broker after a lost one, runs again on the back-off schedule
// for as long as no broker is reachable, and finds the standby brokers an outbound target has not
// been looked for on. What the link goes through is published as a stage and a status; what a
// lost link means for a session is its owner's to decide.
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

// Where the back-off's jitter comes from: each call gives a number uniform in [0, 1).
using JitterSource = std::function<double()>;
// Qt's shared generator: the jitter only spreads the devices out and keeps nothing secret.
double systemJitter();

// The waits between attempts while no broker is reachable: nominally 1, 2, 4, 8, then 16 s each,
// until a registration succeeds. Each wait is drawn from half to all of its nominal length: the
// devices that lost a broker together would otherwise all come back to it at the same instant.
class ReconnectBackoff {
  public:
    static constexpr std::chrono::seconds longest{16};

    explicit ReconnectBackoff(JitterSource jitter) : _jitter(std::move(jitter)) {}

    // The wait before the next attempt; each call counts one more failure.
    std::chrono::milliseconds next();
    void reset() { _failures = 0; }

  private:
    JitterSource _jitter;
    int _failures = 0;
};

class BrokerLink : public std::enable_shared_from_this<BrokerLink> {
  public:
    struct Events {
        SignalingClient::MessageHandler message;
        // A registered link was lost without this side closing it; the error may be null.
        std::function<void(std::exception_ptr error)> lost;
        // A run over the brokers begins: what an earlier broker said counts no more.
        std::function<void()> runStarts;
        // The link's stage and status: what the screens show of it.
        std::function<void(SessionStage stage, const QString& status, bool isError)> status;
    };

    enum class Outcome { registered, exhausted, superseded };

    // endpoints is never empty. Always owned by a shared pointer: a run the link starts itself
    // holds it alive until the run ends.
    static std::shared_ptr<BrokerLink> create(QStringList endpoints, QString clientMode,
                                              Events events, WebSocketChannelFactory channelFactory,
                                              SignalingTimeouts timeouts, Clock& clock,
                                              JitterSource jitter);
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    // Registers deviceId with the first broker from startIndex on that accepts it; with admit,
    // only with the brokers it admits. When none does, publishes the failure and runs again
    // from the first broker once the back-off has passed, and so on until one accepts.
    QCoro::Task<Outcome> connect(QString deviceId, int startIndex,
                                 std::function<bool(const QString&)> admit = {});
    // Runs again from startIndex, for the device of the last run, once the back-off has passed,
    // unless a run is scheduled already.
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
    BrokerLink(QStringList endpoints, QString clientMode, Events events,
               WebSocketChannelFactory channelFactory, SignalingTimeouts timeouts, Clock& clock,
               JitterSource jitter);

    QCoro::Task<void> _reconnect(int startIndex);

    QStringList _endpoints;
    const QString _clientMode;
    Events _events;
    Clock& _clock;
    SignalingClient _signaling;
    QString _serverUrl;
    int _activeIndex = 0;
    // The device the last run registered, or tried to.
    QString _deviceId;
    // Each connect counts one; an older one that resumes finds itself superseded.
    int _attempt = 0;
    ReconnectBackoff _backoff;
    std::unique_ptr<ScheduledCall> _reconnectTimer;
};

}  // namespace norvu
