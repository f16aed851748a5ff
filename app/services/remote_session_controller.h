// One per window: what outlives a session (this device's identity, the unattended settings, the
// relay settings and the broker link) and the session of the moment, a host's or a viewer's, made
// when it starts and released when it ends. It publishes a small observable state (stage, status,
// incoming request, identity) from which the screens are built.
#pragma once

#include "base/clock.h"
#include "models/device_identity.h"
#include "models/session_state.h"
#include "models/unattended_access_settings.h"
#include "platform/web_socket_channel.h"
#include "platform/webrtc_facility.h"
#include "platform/webrtc_video_renderer.h"
#include "services/auth_crypto.h"
#include "services/broker_link.h"
#include "services/device_identity_service.h"
#include "services/ice_server_configuration.h"
#include "services/relay_settings.h"
#include "services/session_context.h"
#include "services/session_slot.h"
#include "services/unattended_access_service.h"

#include <QCborMap>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace norvu {

// What a controller is built from; tests replace any of it.
struct RemoteSessionControllerDependencies {
    std::shared_ptr<DeviceIdentityService> identityService;
    std::shared_ptr<UnattendedAccessService> unattendedAccessService;
    std::shared_ptr<WebRtcFacility> webRtc;
    WebSocketChannelFactory channelFactory = systemWebSocketChannelFactory();
    SignalingTimeouts signalingTimeouts;
    Clock* clock = &Clock::system();
    JitterSource reconnectJitter = systemJitter;
    // Empty: the compiled relay settings.
    std::optional<QList<IceServer>> compiledIceServers;
};

class RemoteSessionController : public QObject,
                                public std::enable_shared_from_this<RemoteSessionController>,
                                private SessionOwner {
    Q_OBJECT

  public:
    // Throws ArgumentError "At least one broker endpoint is required." for an empty list, and
    // FormatError for inconsistent compiled relay settings. Always owned by a shared pointer:
    // pending work holds the controller alive until it ends.
    static std::shared_ptr<RemoteSessionController> create(
        RemoteSessionControllerDependencies dependencies,
        std::optional<QStringList> initialServerUrls = std::nullopt, bool viewerOnly = false);
    ~RemoteSessionController() override;
    RemoteSessionController(const RemoteSessionController&) = delete;
    RemoteSessionController& operator=(const RemoteSessionController&) = delete;

    QCoro::Task<void> initialize();
    QCoro::Task<void> shutdown();
    void dispose();
    QCoro::Task<void> rotatePassword();
    // Host: stores the unattended-access settings (switched off, without their password, when
    // not enabled) and judges the next request by them. Fails with the service's failure; what
    // the store then holds is what counts.
    QCoro::Task<void> applyUnattendedAccess(UnattendedAccessSettings settings);
    // Replaces the broker list with the user's text and connects anew.
    QCoro::Task<void> zedezarBroker(QString text);
    QCoro::Task<void> endSession(bool notifyRemote = true);
    // Viewer: asks the broker for the target device and proves its password.
    QCoro::Task<void> requestZedezarion(QString targetId, QString password);
    // Host: the local user's answer to an authenticated incoming request.
    QCoro::Task<void> approveIncoming();
    QCoro::Task<void> denyIncoming();
    // Viewer: commands to a remote device that accepts control.
    QCoro::Task<void> sendRemoteTap(bool longPress, double x, double y);
    QCoro::Task<void> sendRemoteSwipe(double x1, double y1, double x2, double y2, int durationMs);
    QCoro::Task<void> sendRemoteGlobalAction(QString action);
    // True when the remote side accepted the paste. Throws the encoder's ArgumentError.
    QCoro::Task<bool> sendRemoteClipboardText(QString text);

    bool viewerOnly() const { return _viewerOnly; }
    SessionStage stage() const override { return _stage; }
    const QString& status() const { return _status; }
    bool statusIsError() const { return _statusIsError; }
    const std::optional<DeviceIdentity>& identity() const { return _identity; }
    std::shared_ptr<const IncomingZedezarion> incoming() const;
    const QString& serverUrl() const { return _link->serverUrl(); }
    QStringList brokerEndpoints() const { return _link->endpoints(); }
    bool shouldShowIncomingApproval() const { return incoming() != nullptr; }
    // Host: the device this screen is shared with, from the local user's approval to the end of
    // the session; none otherwise.
    std::optional<QString> sharingWith() const;
    bool unattendedAccessEnabled() const;
    const UnattendedAccessSettings& unattendedAccess() const { return _unattendedAccess; }
    // A new password made as the device password is.
    QString generatePassword() const { return _identityService->generatePassword(); }
    bool canSendRemoteControl() const;
    bool canPasteRemoteClipboard() const;
    std::shared_ptr<VideoRenderer> remoteRenderer() const { return _remoteRenderer; }

  signals:
    // Every change of the observable state ends with this, until dispose.
    void changed();

  private:
    RemoteSessionController(const RemoteSessionControllerDependencies& dependencies,
                            bool viewerOnly);

    // The one way to change what the screens show; listeners are told.
    void _show(SessionStage stage, const QString& status, bool isError);
    void _notify();
    void _setError(const QString& message);
    bool _stopped() const { return _shuttingDown || _disposed; }
    SessionContext _sessionContext();
    // Lets the session of the moment go without waiting for its release, nor a word to its
    // remote side; a new one takes its place.
    void _dropSession();

    // The broker link.
    QCoro::Task<void> _connectBroker(int startIndex, bool discoveryOnly = false);
    void _handleDisconnected(std::exception_ptr error);
    QCoro::Task<void> _recoverBrokerZedezarion();
    QCoro::Task<void> _tryNextBrokerForOutboundTarget();

    // Broker messages. Malformed input is dropped; any other failure ends the session.
    QCoro::Task<void> _handleSignal(QCborMap message);
    QCoro::Task<void> _dispatchSignal(QCborMap message);
    void _handleRegistered(const QCborMap& message);
    QCoro::Task<void> _handleError(const QCborMap& message);
    void _startViewerSession(OutboundRequest request);

    // Ends the session that was current when the work started, if it still is, telling the
    // remote side, and shows the failure's text.
    QCoro::Task<void> _failSession(std::shared_ptr<Session> session, std::exception_ptr failure);
    // Runs work nobody awaits; its failure is reported as _failSession does.
    void _runDetached(QCoro::Task<void> task);
    QCoro::Task<void> _resetSession();

    // Derives the proof keys of this device's passwords ahead of any request; a host only.
    void _deriveHostProofKeys();
    void _deriveUnattendedProofKey();

    // What a session tells its controller.
    void publish(SessionStage stage, const QString& status) override;
    void publishStatus(const QString& status) override;
    void fail(const QString& message) override { _setError(message); }
    void notifyChanged() override { _notify(); }
    bool acceptsUnattended() const override { return unattendedAccessEnabled(); }
    QCoro::Task<void> releaseSession() override { return _resetSession(); }
    void connectionEnded(bool notifyRemote) override;
    void remoteStreamArrived(std::shared_ptr<MediaStream> stream) override;

    std::shared_ptr<DeviceIdentityService> _identityService;
    std::shared_ptr<UnattendedAccessService> _unattendedAccessService;
    std::shared_ptr<WebRtcFacility> _webRtc;
    Clock& _clock;
    const bool _viewerOnly;

    std::shared_ptr<VideoRenderer> _remoteRenderer;
    std::shared_ptr<BrokerLink> _link;
    RelaySettings _relay;
    std::optional<DeviceIdentity> _identity;
    UnattendedAccessSettings _unattendedAccess;
    // Derived from _identity's and _unattendedAccess's passwords, and replaced with them.
    ProofKeyFuture _deviceProofKey;
    ProofKeyFuture _unattendedProofKey;

    // Written by _show alone.
    SessionStage _stage = SessionStage::starting;
    QString _status = QStringLiteral("Starting Norvu Zedezar…");
    bool _statusIsError = false;
    bool _initialized = false;
    bool _shuttingDown = false;
    bool _disposed = false;

    // The session of the moment.
    SessionSlot _session;
};

}  // namespace norvu
