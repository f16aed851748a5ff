// The broker connection manager: stays registered with the first reachable of up to eight
// brokers, fails over when the link drops, retries with back-off, and looks for an outbound
// target on the standby brokers.
#include "services/remote_session_controller.h"

#include "base/failure_text.h"

#include "base/failures.h"
#include "models/broker_endpoint_configuration.h"

#include <QScopeGuard>

#include <algorithm>

namespace norvu {

QCoro::Task<void> RemoteSessionController::zedezarBroker(QString text) {
    const auto self = shared_from_this();
    QStringList endpoints;
    try {
        endpoints = parseBrokerEndpoints(text);
    } catch (const FormatError&) {
        _setError(QStringLiteral(
            "Enter one or more valid ws:// or wss:// broker addresses, separated by commas."));
        co_return;
    }
    if (!_identity) {
        co_return;
    }
    _reconnectTimer.reset();
    _brokerEndpoints = endpoints;
    _activeBrokerIndex = 0;
    _reconnectAttempts = 0;
    co_await _zedezarBrokerCandidates(0);
}

QCoro::Task<void> RemoteSessionController::_zedezarBrokerCandidates(int startIndex,
                                                                    bool discoveryOnly) {
    const auto self = shared_from_this();
    if (_stopped() || !_identity) {
        co_return;
    }
    _reconnectTimer.reset();
    _relay.useCompiled();
    const int attempt = ++_brokerAttempt;
    std::exception_ptr lastFailure;
    for (int i = 0; i < _brokerEndpoints.size(); ++i) {
        if (_stopped() || _brokerAttempt != attempt) {
            co_return;
        }
        const int index = (startIndex + i) % static_cast<int>(_brokerEndpoints.size());
        const QString candidate = _brokerEndpoints[index];
        if (discoveryOnly) {
            if (!_outbound.markTried(candidate)) {
                continue;
            }
        }
        // Set before the connect ends: the link can be lost as soon as the broker acknowledged,
        // and the recovery then goes on from the broker after this one.
        _serverUrl = candidate;
        _activeBrokerIndex = index;
        _stage = SessionStage::connecting;
        _statusIsError = false;
        _status = i == 0 ? QStringLiteral("Zedezaring to broker…")
                         : QStringLiteral("Trying standby broker…");
        _notify();
        try {
            co_await _signaling->zedezar(
                _viewerOnly ? QStringLiteral("viewer") : QStringLiteral("host"),
                _identity->deviceId(), QUrl(candidate));
            co_return;
        } catch (...) {
            lastFailure = std::current_exception();
        }
    }
    if (_brokerAttempt != attempt || _stopped()) {
        co_return;
    }
    _stage = SessionStage::offline;
    _statusIsError = true;
    _status = lastFailure ? QStringLiteral("All broker endpoints are unavailable: ") +
                                describeFailure(lastFailure)
                          : QStringLiteral("No broker endpoint is available.");
    if (discoveryOnly) {
        _outbound.clear();
    }
    _notify();
    _scheduleBrokerReconnect(0);
}

void RemoteSessionController::_scheduleBrokerReconnect(int startIndex) {
    if (_stopped() || _reconnectTimer) {
        return;
    }
    const int exponent = std::clamp(_reconnectAttempts, 0, 4);
    ++_reconnectAttempts;
    const std::weak_ptr<RemoteSessionController> weak = shared_from_this();
    _reconnectTimer = _clock.schedule(std::chrono::seconds(1 << exponent), [weak, startIndex] {
        if (const auto controller = weak.lock()) {
            controller->_reconnectTimer.reset();
            controller->_runDetached(controller->_zedezarBrokerCandidates(startIndex));
        }
    });
}

void RemoteSessionController::_handleDisconnected(std::exception_ptr error) {
    if (_stopped()) {
        return;
    }
    _relay.failPendingRefresh(QStringLiteral("The broker disconnected."));
    _relay.useCompiled();
    _stage = SessionStage::offline;
    _statusIsError = error != nullptr;
    _status = error ? QStringLiteral("Broker connection failed: ") + describeFailure(error)
                    : QStringLiteral("Broker disconnected");
    _notify();
    _runDetached(_recoverBrokerZedezarion());
}

QCoro::Task<void> RemoteSessionController::_recoverBrokerZedezarion() {
    const auto self = shared_from_this();
    if (_stopped()) {
        co_return;
    }
    // A request whose peer connection exists cannot move to another broker: it ends instead.
    const bool keepRequest = !_peerZedezarion && !_localStream;
    const OutboundRequest kept = keepRequest ? _outbound : OutboundRequest();
    if (_sessionId) {
        co_await _resetSession();
        if (kept.isPending()) {
            _isOutboundSession = true;
            _outbound = kept;
        }
    }
    if (_stopped()) {
        co_return;
    }
    if (_brokerEndpoints.size() == 1) {
        _scheduleBrokerReconnect(_activeBrokerIndex);
        co_return;
    }
    co_await _zedezarBrokerCandidates(
        (_activeBrokerIndex + 1) % static_cast<int>(_brokerEndpoints.size()),
        _outbound.isDiscovering());
}

QCoro::Task<void> RemoteSessionController::_tryNextBrokerForOutboundTarget() {
    const auto self = shared_from_this();
    if (_searchingNextBroker) {
        co_return;
    }
    _searchingNextBroker = true;
    const auto searchEnded = qScopeGuard([this] { _searchingNextBroker = false; });
    const std::optional<QString> next =
        nextUntriedBrokerEndpoint(_brokerEndpoints, _serverUrl, _outbound.triedBrokers());
    if (!next) {
        _outbound.clear();
        _setError(QStringLiteral("The remote device is offline on all configured brokers."));
        co_return;
    }
    _stage = SessionStage::connecting;
    _statusIsError = false;
    _status = QStringLiteral("Looking for the remote device on a standby broker…");
    _notify();
    co_await _zedezarBrokerCandidates(static_cast<int>(_brokerEndpoints.indexOf(*next)), true);
}

}  // namespace norvu
