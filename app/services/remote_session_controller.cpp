// Construction, life cycle and the observable state of the session controller.
#include "services/remote_session_controller.h"

#include "base/best_effort.h"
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
    const std::shared_ptr<RemoteSessionController> controller(
        new RemoteSessionController(dependencies, viewerOnly));
    // The link reaches its controller only while it lives.
    const std::weak_ptr<RemoteSessionController> weak = controller;
    BrokerLink::Events events{
        .message = [weak](QCborMap message) -> QCoro::Task<void> {
            const auto owner = weak.lock();
            return owner ? owner->_handleSignal(std::move(message)) : nothing();
        },
        .lost =
            [weak](std::exception_ptr error) {
                if (const auto owner = weak.lock()) {
                    owner->_handleDisconnected(error);
                }
            },
        .runStarts =
            [weak] {
                if (const auto owner = weak.lock()) {
                    owner->_relay.useCompiled();
                }
            },
        .status =
            [weak](SessionStage stage, const QString& status, bool isError) {
                if (const auto owner = weak.lock()) {
                    owner->_show(stage, status, isError);
                }
            },
    };
    controller->_link = BrokerLink::create(
        std::move(endpoints), viewerOnly ? QStringLiteral("viewer") : QStringLiteral("host"),
        std::move(events), std::move(dependencies.channelFactory), dependencies.signalingTimeouts,
        *dependencies.clock, std::move(dependencies.reconnectJitter));
    return controller;
}

RemoteSessionController::RemoteSessionController(
    const RemoteSessionControllerDependencies& dependencies, bool viewerOnly)
    : _identityService(dependencies.identityService),
      _unattendedAccessService(dependencies.unattendedAccessService),
      _webRtc(dependencies.webRtc),
      _clock(*dependencies.clock),
      _viewerOnly(viewerOnly),
      _relay(*dependencies.compiledIceServers, *dependencies.clock) {}

RemoteSessionController::~RemoteSessionController() = default;

QCoro::Task<void> RemoteSessionController::initialize() {
    const auto self = shared_from_this();
    _shuttingDown = false;
    _initialized = true;
    try {
        if (_webRtc) {
            _remoteRenderer = _webRtc->createVideoRenderer();
            co_await _remoteRenderer->initialize();
            // A viewer connects at once; a host waits for a request, which starts the library.
            if (_viewerOnly) {
                _webRtc->prepareForSession();
            }
        }
        _identity = co_await _identityService->load();
        _unattendedAccess = co_await _unattendedAccessService->load();
        _deriveHostProofKeys();
    } catch (...) {
        _setError(QStringLiteral("Startup failed: ") + describeFailure(std::current_exception()));
        co_return;
    }
    co_await _connectBroker(0);
}

QCoro::Task<void> RemoteSessionController::shutdown() {
    const auto self = shared_from_this();
    // Set before the first wait so that work resuming meanwhile can see it through _stopped().
    _shuttingDown = true;
    _link->stop();
    // Without this, a connection being prepared could wait up to five seconds for the broker's
    // answer.
    _relay.failPendingRefresh(QStringLiteral("Norvu Zedezar is shutting down."));
    co_await _resetSession();
    co_await _link->close();
    // The renderer outlasts the session and the link; taken out of the member first, it cannot be
    // released twice.
    if (const auto renderer = std::exchange(_remoteRenderer, nullptr)) {
        co_await bestEffort(renderer->release());
    }
}

void RemoteSessionController::dispose() {
    // Unlike shutdown(), this waits for nothing: the flag silences _notify(), and receivers still
    // connected to changed() are cut off.
    _disposed = true;
    _link->stop();
    disconnect(this, &RemoteSessionController::changed, nullptr, nullptr);
}

QCoro::Task<void> RemoteSessionController::rotatePassword() {
    const auto self = shared_from_this();
    if (!_identity) {
        co_return;
    }
    _identity = co_await _identityService->rotatePassword(*_identity);
    _deriveHostProofKeys();
    _show(_stage, QStringLiteral("Access password changed. Existing passwords no longer work."),
          _statusIsError);
}

QCoro::Task<void> RemoteSessionController::applyUnattendedAccess(
    UnattendedAccessSettings settings) {
    const auto self = shared_from_this();
    const auto service = _unattendedAccessService;
    std::exception_ptr failure;
    try {
        if (settings.enabled()) {
            co_await service->enable(settings.password().value_or(QString()));
        } else {
            co_await service->disable();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    UnattendedAccessSettings inForce = settings.enabled() ? settings : UnattendedAccessSettings();
    if (failure) {
        // A store that failed halfway holds part of the change, which is what a restart would
        // load; when it cannot even be read, switched off is the safe guess.
        inForce = UnattendedAccessSettings();
        try {
            inForce = co_await service->load();
        } catch (...) {
        }
    }
    _unattendedAccess = inForce;
    _deriveUnattendedProofKey();
    _notify();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool RemoteSessionController::unattendedAccessEnabled() const {
    return _unattendedAccess.enabled() && _unattendedAccess.isConfigured();
}

void RemoteSessionController::_deriveHostProofKeys() {
    if (_viewerOnly || !_identity) {
        return;
    }
    _deviceProofKey = AuthCrypto::deriveKey(_identity->deviceId(), _identity->password());
    _deriveUnattendedProofKey();
}

void RemoteSessionController::_deriveUnattendedProofKey() {
    if (_viewerOnly || !_identity) {
        return;
    }
    _unattendedProofKey =
        _unattendedAccess.canAuthenticate()
            ? AuthCrypto::deriveKey(_identity->deviceId(), *_unattendedAccess.password())
            : ProofKeyFuture();
}

std::shared_ptr<const IncomingZedezarion> RemoteSessionController::incoming() const {
    const auto host = _session.host();
    return host ? host->incoming() : nullptr;
}

std::optional<QString> RemoteSessionController::sharingWith() const {
    const auto host = _session.host();
    if (!host || (_stage != SessionStage::preparingShare && _stage != SessionStage::sharing)) {
        return std::nullopt;
    }
    return host->requester();
}

bool RemoteSessionController::canSendRemoteControl() const {
    const auto viewer = _session.viewer();
    return viewer && viewer->acceptsControl();
}

bool RemoteSessionController::canPasteRemoteClipboard() const {
    const auto viewer = _session.viewer();
    return viewer && viewer->acceptsPaste();
}

SessionContext RemoteSessionController::_sessionContext() {
    // The context refers to members of this controller, so it must not outlive it; the WebRTC
    // pointer is null when there is none, which PeerLink reports on first use.
    return {*_link, _relay, _webRtc.get(), _clock, *this};
}

void RemoteSessionController::publish(SessionStage stage, const QString& status) {
    _show(stage, status, _statusIsError);
}

void RemoteSessionController::publishStatus(const QString& status) {
    _show(_stage, status, _statusIsError);
}

void RemoteSessionController::_show(SessionStage stage, const QString& status, bool isError) {
    _stage = stage;
    _status = status;
    _statusIsError = isError;
    _notify();
}

void RemoteSessionController::_notify() {
    if (!_disposed) {
        emit changed();
    }
}

void RemoteSessionController::_setError(const QString& message) {
    _show(_link->isRegistered() ? SessionStage::available : SessionStage::error, message, true);
}

}  // namespace norvu
