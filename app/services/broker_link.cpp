#include "services/broker_link.h"

#include "base/failure_text.h"
#include "base/run_detached.h"
#include "models/broker_endpoint_configuration.h"

#include <QRandomGenerator>

#include <algorithm>

namespace norvu {

double systemJitter() {
    return QRandomGenerator::global()->generateDouble();
}

std::chrono::milliseconds ReconnectBackoff::next() {
    const std::chrono::seconds nominal(1 << std::min(_failures, 4));
    ++_failures;
    const double share = 0.5 + 0.5 * std::clamp(_jitter(), 0.0, 1.0);
    return std::chrono::round<std::chrono::milliseconds>(nominal * share);
}

std::shared_ptr<BrokerLink> BrokerLink::create(QStringList endpoints, QString clientMode,
                                               Events events,
                                               WebSocketChannelFactory channelFactory,
                                               SignalingTimeouts timeouts, Clock& clock,
                                               JitterSource jitter) {
    return std::shared_ptr<BrokerLink>(new BrokerLink(std::move(endpoints), std::move(clientMode),
                                                      std::move(events), std::move(channelFactory),
                                                      timeouts, clock, std::move(jitter)));
}

BrokerLink::BrokerLink(QStringList endpoints, QString clientMode, Events events,
                       WebSocketChannelFactory channelFactory, SignalingTimeouts timeouts,
                       Clock& clock, JitterSource jitter)
    : _endpoints(std::move(endpoints)),
      _clientMode(std::move(clientMode)),
      _events(std::move(events)),
      _clock(clock),
      _signaling(_events.message, _events.lost, std::move(channelFactory), timeouts, clock),
      _serverUrl(_endpoints.first()),
      _backoff(std::move(jitter)) {}

QCoro::Task<BrokerLink::Outcome> BrokerLink::connect(QString deviceId, int startIndex,
                                                     std::function<bool(const QString&)> admit) {
    _reconnectTimer.reset();
    const int attempt = ++_attempt;
    _deviceId = deviceId;
    _events.runStarts();
    std::exception_ptr lastFailure;
    for (int i = 0; i < _endpoints.size(); ++i) {
        if (_attempt != attempt) {
            co_return Outcome::superseded;
        }
        const int index = (startIndex + i) % static_cast<int>(_endpoints.size());
        const QString candidate = _endpoints[index];
        if (admit && !admit(candidate)) {
            continue;
        }
        // Set before the connect ends: the link can be lost as soon as the broker acknowledged,
        // and the recovery then goes on from the broker after this one.
        _serverUrl = candidate;
        _activeIndex = index;
        _events.status(SessionStage::connecting,
                       i == 0 ? QStringLiteral("Zedezaring to broker…")
                              : QStringLiteral("Trying standby broker…"),
                       false);
        try {
            co_await _signaling.zedezar(_clientMode, deviceId, QUrl(candidate));
            co_return Outcome::registered;
        } catch (...) {
            lastFailure = std::current_exception();
        }
    }
    if (_attempt != attempt) {
        co_return Outcome::superseded;
    }
    _events.status(SessionStage::offline,
                   lastFailure ? QStringLiteral("All broker endpoints are unavailable: ") +
                                     describeFailure(lastFailure)
                               : QStringLiteral("No broker endpoint is available."),
                   true);
    scheduleReconnect(0);
    co_return Outcome::exhausted;
}

void BrokerLink::scheduleReconnect(int startIndex) {
    if (_reconnectTimer) {
        return;
    }
    _reconnectTimer = _clock.schedule(_backoff.next(), [this, startIndex] {
        _reconnectTimer.reset();
        runDetached(_reconnect(startIndex));
    });
}

QCoro::Task<void> BrokerLink::_reconnect(int startIndex) {
    const auto self = shared_from_this();
    co_await connect(_deviceId, startIndex);
}

// _serverUrl keeps the former address until connect picks an endpoint from the new list.
void BrokerLink::replaceEndpoints(QStringList endpoints) {
    _reconnectTimer.reset();
    _endpoints = std::move(endpoints);
    _activeIndex = 0;
    _backoff.reset();
}

void BrokerLink::stop() {
    // Makes a connect whose current try fails give up as superseded, without trying another broker
    // or reporting offline.
    ++_attempt;
    _reconnectTimer.reset();
}

QStringList BrokerLink::endpoints() const {
    return prioritizeBrokerEndpoint(_endpoints, _serverUrl);
}

// The result is an index into _endpoints, fit to be passed on as a start index.
std::optional<int> BrokerLink::nextUntried(const QSet<QString>& tried) const {
    const std::optional<QString> next = nextUntriedBrokerEndpoint(_endpoints, _serverUrl, tried);
    return next ? std::optional(static_cast<int>(_endpoints.indexOf(*next))) : std::nullopt;
}

}  // namespace norvu
