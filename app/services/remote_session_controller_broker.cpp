// What the broker link means for the session: the link's stage and status published, the session
// carried over to the next broker after a loss, and the outbound target looked for on the
// standby brokers.
#include "services/remote_session_controller.h"

#include "base/failure_text.h"
#include "base/failures.h"
#include "models/broker_endpoint_configuration.h"

#include <QScopeGuard>

namespace norvu {

// The whole list is parsed before the link is touched, so a text that fails to parse leaves the
// endpoints in use as they were. Connecting then begins with the first address of the new list.
QCoro::Task<void> RemoteSessionController::zedezarBroker(QString text) {
    // Held in the coroutine frame, so the controller outlives the suspensions below even if its
    // last outside owner lets go.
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
    _link->replaceEndpoints(endpoints);
    co_await _connectBroker(0);
}

QCoro::Task<void> RemoteSessionController::_connectBroker(int startIndex, bool discoveryOnly) {
    const auto self = shared_from_this();
    if (_stopped() || !_identity) {
        co_return;
    }
    // The search belongs to the viewer's session of the moment.
    const std::shared_ptr<ViewerSession> searching = discoveryOnly ? _session.viewer() : nullptr;
    std::function<bool(const QString&)> admit;
    if (discoveryOnly) {
        admit = [searching](const QString& broker) {
            return searching && searching->request().markTried(broker);
        };
    }
    const BrokerLink::Outcome outcome =
        co_await _link->connect(_identity->deviceId(), startIndex, std::move(admit));
    // No broker knows the target: the search ends, and the link goes on trying from the first.
    if (outcome == BrokerLink::Outcome::exhausted && searching) {
        searching->request().clear();
    }
}

void RemoteSessionController::_handleDisconnected(std::exception_ptr error) {
    if (_stopped()) {
        return;
    }
    _relay.failPendingRefresh(QStringLiteral("The broker disconnected."));
    _relay.useCompiled();
    _show(SessionStage::offline,
          error ? QStringLiteral("Broker connection failed: ") + describeFailure(error)
                : QStringLiteral("Broker disconnected"),
          error != nullptr);
    _runDetached(_recoverBrokerZedezarion());
}

QCoro::Task<void> RemoteSessionController::_recoverBrokerZedezarion() {
    const auto self = shared_from_this();
    if (_stopped()) {
        co_return;
    }
    // A request whose peer connection exists cannot move to another broker: it ends instead.
    const std::shared_ptr<Session> session = _session.current();
    const std::shared_ptr<ViewerSession> viewer = _session.viewer();
    const OutboundRequest kept =
        viewer && !viewer->holdsMedia() ? viewer->request() : OutboundRequest();
    if (session && session->sessionId()) {
        co_await _resetSession();
        if (kept.isPending()) {
            _startViewerSession(kept);
        }
    }
    if (_stopped()) {
        co_return;
    }
    if (_link->size() == 1) {
        _link->scheduleReconnect(_link->activeIndex());
        co_return;
    }
    // The viewer's session carried over, if there is one, goes on with its search.
    const std::shared_ptr<ViewerSession> carried = _session.viewer();
    co_await _connectBroker((_link->activeIndex() + 1) % static_cast<int>(_link->size()),
                            carried && carried->request().isDiscovering());
}

QCoro::Task<void> RemoteSessionController::_tryNextBrokerForOutboundTarget() {
    const auto self = shared_from_this();
    const std::shared_ptr<ViewerSession> viewer = _session.viewer();
    if (!viewer || !viewer->startSearch()) {
        co_return;
    }
    const auto searchEnded = qScopeGuard([viewer] { viewer->endSearch(); });
    const std::optional<int> next = _link->nextUntried(viewer->request().triedBrokers());
    if (!next) {
        viewer->request().clear();
        _setError(QStringLiteral("The remote device is offline on all configured brokers."));
        co_return;
    }
    _show(SessionStage::connecting,
          QStringLiteral("Looking for the remote device on a standby broker…"), false);
    co_await _connectBroker(*next, true);
}

}  // namespace norvu
