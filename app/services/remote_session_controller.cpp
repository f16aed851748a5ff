// Construction, life cycle and the observable state of the session controller.
#include "services/remote_session_controller.h"

#include "base/failure_text.h"

#include "base/failures.h"
#include "models/broker_endpoint_configuration.h"

namespace norvu {
namespace {

QCoro::Task<void> nothing() {
    co_return;
}

}  // namespace

std::shared_ptr<RemoteSessionController> RemoteSessionController::create(
    RemoteSessionControllerDependencies dependencies, std::optional<QStringList> initialServerUrls,
    bool viewerOnly) {
    QStringList endpoints = initialServerUrls ? *initialServerUrls : resolveBrokerEndpoints();
    if (endpoints.isEmpty()) {
        throw ArgumentError(QStringLiteral("initialServerUrls"),
                            QStringLiteral("At least one broker endpoint is required."));
    }
    if (!dependencies.compiledIceServers) {
        dependencies.compiledIceServers = buildIceServers();
    }
    return std::shared_ptr<RemoteSessionController>(
        new RemoteSessionController(std::move(dependencies), std::move(endpoints), viewerOnly));
}

RemoteSessionController::RemoteSessionController(RemoteSessionControllerDependencies dependencies,
                                                 QStringList brokerEndpoints, bool viewerOnly)
    : _identityService(std::move(dependencies.identityService)),
      _unattendedAccessService(std::move(dependencies.unattendedAccessService)),
      _webRtc(std::move(dependencies.webRtc)),
      _channelFactory(std::move(dependencies.channelFactory)),
      _signalingTimeouts(dependencies.signalingTimeouts),
      _clock(*dependencies.clock),
      _viewerOnly(viewerOnly),
      _serverUrl(brokerEndpoints.first()),
      _brokerEndpoints(std::move(brokerEndpoints)),
      _relay(*dependencies.compiledIceServers, *dependencies.clock) {}

RemoteSessionController::~RemoteSessionController() = default;

QCoro::Task<void> RemoteSessionController::initialize() {
    const auto self = shared_from_this();
    _shuttingDown = false;
    const std::weak_ptr<RemoteSessionController> weak = self;
    _signaling = std::make_unique<SignalingClient>(
        [weak](QCborMap message) -> QCoro::Task<void> {
            const auto controller = weak.lock();
            return controller ? controller->_handleSignal(std::move(message)) : nothing();
        },
        [weak](std::exception_ptr error) {
            if (const auto controller = weak.lock()) {
                controller->_handleDisconnected(error);
            }
        },
        _channelFactory, _signalingTimeouts, _clock);
    try {
        if (_webRtc) {
            _remoteRenderer = _webRtc->createVideoRenderer();
            co_await _remoteRenderer->initialize();
        }
        _identity = co_await _identityService->load();
        _unattendedAccess = co_await _unattendedAccessService->load();
        _deriveHostProofKeys();
    } catch (...) {
        _setError(QStringLiteral("Startup failed: ") + describeFailure(std::current_exception()));
        co_return;
    }
    co_await _zedezarBrokerCandidates(0);
}

QCoro::Task<void> RemoteSessionController::shutdown() {
    const auto self = shared_from_this();
    _shuttingDown = true;
    ++_brokerAttempt;
    _reconnectTimer.reset();
    _relay.failPendingRefresh(QStringLiteral("Norvu Zedezar is shutting down."));
    co_await _resetSession();
    if (_signaling) {
        co_await _signaling->close();
    }
    if (const auto renderer = std::exchange(_remoteRenderer, nullptr)) {
        try {
            co_await renderer->release();
        } catch (...) {
            // Releasing is best effort.
        }
    }
}

void RemoteSessionController::dispose() {
    _disposed = true;
    ++_brokerAttempt;
    _reconnectTimer.reset();
    disconnect(this, &RemoteSessionController::changed, nullptr, nullptr);
}

QCoro::Task<void> RemoteSessionController::rotatePassword() {
    const auto self = shared_from_this();
    if (!_identity) {
        co_return;
    }
    _identity = co_await _identityService->rotatePassword(*_identity);
    _deriveHostProofKeys();
    _status = QStringLiteral("Access password changed. Existing passwords no longer work.");
    _notify();
}

QStringList RemoteSessionController::brokerEndpoints() const {
    return prioritizeBrokerEndpoint(_brokerEndpoints, _serverUrl);
}

bool RemoteSessionController::unattendedAccessEnabled() const {
    return _unattendedAccess.enabled() && _unattendedAccess.isConfigured();
}

void RemoteSessionController::_deriveHostProofKeys() {
    if (_viewerOnly || !_identity) {
        return;
    }
    _deviceProofKey = AuthCrypto::deriveKey(_identity->deviceId(), _identity->password());
    _unattendedProofKey =
        _unattendedAccess.canAuthenticate()
            ? AuthCrypto::deriveKey(_identity->deviceId(), *_unattendedAccess.password())
            : ProofKeyFuture();
}

void RemoteSessionController::_notify() {
    if (!_disposed) {
        emit changed();
    }
}

void RemoteSessionController::_setError(const QString& message) {
    _statusIsError = true;
    _stage =
        _signaling && _signaling->isRegistered() ? SessionStage::available : SessionStage::error;
    _status = message;
    _notify();
}

}  // namespace norvu
