// One per window: the owner of the broker link, this device's identity and the current session.
// It publishes a small observable state (stage, status, incoming request, identity) from which the
// screens are built, and keeps every late continuation from acting on a newer state through
// generation counters (_brokerAttempt, _sessionEpoch) and the identity of the objects it works on.
#pragma once

#include "base/clock.h"
#include "models/device_identity.h"
#include "models/session_state.h"
#include "models/unattended_access_settings.h"
#include "platform/web_socket_channel.h"
#include "platform/webrtc_data_channel.h"
#include "platform/webrtc_facility.h"
#include "platform/webrtc_media_stream.h"
#include "platform/webrtc_peer_connection.h"
#include "platform/webrtc_video_renderer.h"
#include "services/auth_crypto.h"
#include "services/broker_link.h"
#include "services/control_command_ledger.h"
#include "services/device_identity_service.h"
#include "services/ice_server_configuration.h"
#include "services/outbound_request.h"
#include "services/relay_settings.h"
#include "services/signaling_client.h"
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
    // Empty: the compiled relay settings.
    std::optional<QList<IceServer>> compiledIceServers;
};

class RemoteSessionController : public QObject,
                                public std::enable_shared_from_this<RemoteSessionController> {
    Q_OBJECT

  public:
    static constexpr int nonceBytes = 24;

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
    SessionStage stage() const { return _stage; }
    const QString& status() const { return _status; }
    bool statusIsError() const { return _statusIsError; }
    const std::optional<DeviceIdentity>& identity() const { return _identity; }
    std::shared_ptr<const IncomingZedezarion> incoming() const { return _incoming; }
    const QString& serverUrl() const { return _link->serverUrl(); }
    QStringList brokerEndpoints() const { return _link->endpoints(); }
    bool shouldShowIncomingApproval() const { return _incoming != nullptr; }
    bool unattendedAccessEnabled() const;
    bool canSendRemoteControl() const;
    bool canPasteRemoteClipboard() const { return canSendRemoteControl() && _remotePasteSupported; }
    std::shared_ptr<VideoRenderer> remoteRenderer() const { return _remoteRenderer; }

    // 24 secure random bytes as URL-safe Base64 without padding: always 32 characters.
    static QString _randomNonce();

  signals:
    // Every change of the observable state ends with this, until dispose.
    void changed();

  private:
    RemoteSessionController(const RemoteSessionControllerDependencies& dependencies,
                            bool viewerOnly);

    void _notify();
    void _setError(const QString& message);

    // The broker link.
    QCoro::Task<void> _connectBroker(int startIndex, bool discoveryOnly = false);
    void _publishLink(SessionStage stage, bool isError, const QString& status);
    void _handleDisconnected(std::exception_ptr error);
    QCoro::Task<void> _recoverBrokerZedezarion();
    QCoro::Task<void> _tryNextBrokerForOutboundTarget();
    bool _stopped() const { return _shuttingDown || _disposed; }

    // Which session a piece of work belongs to: its failure counts only while this is unchanged.
    struct SessionMark {
        int epoch;
        std::optional<QString> sessionId;
        bool operator==(const SessionMark&) const = default;
    };
    SessionMark _sessionMark() const;
    // Ends the marked session, telling the remote side, and shows the failure's text.
    QCoro::Task<void> _failSession(SessionMark mark, std::exception_ptr failure);
    // Runs work nobody awaits; its failure is reported as _failSession does.
    void _runDetached(QCoro::Task<void> task);

    // Broker messages. Malformed input is dropped; any other failure ends the session.
    QCoro::Task<void> _handleSignal(QCborMap message);
    QCoro::Task<void> _dispatchSignal(QCborMap message);
    void _handleRegistered(const QCborMap& message);
    QCoro::Task<void> _handleError(const QCborMap& message);
    void _sendSessionSignal(QCborMap message);
    void _sendZedezarRequest(const QString& targetId);

    // Outbound (viewer) and incoming (host) flows.
    QCoro::Task<void> _answerChallenge(QCborMap message);
    QCoro::Task<void> _handleAuthResult(QCborMap message);
    QCoro::Task<void> _createOffer();
    void _handleIncomingRequest(const QCborMap& message);
    QCoro::Task<void> _verifyIncomingProof(QCborMap message);
    QCoro::Task<void> _acceptOffer(QCborMap message);
    static QCoro::Task<void> _configureScreenShareSender(std::shared_ptr<RtpSender> sender);
    void _sendAuthResult(bool accepted, const QString& reason = {});

    // Peer connection.
    WebRtcFacility& _requireWebRtc() const;
    // Null when the session ended or changed while the connection was being made.
    QCoro::Task<std::shared_ptr<PeerConnection>> _createPeerZedezarion();
    void _installPeerHandlers(const std::shared_ptr<PeerConnection>& peer);
    // Handlers act only for the session's own connection, and only while the controller lives.
    bool _isCurrentPeer(const std::weak_ptr<RemoteSessionController>& self,
                        const std::weak_ptr<PeerConnection>& peer) const;
    QCoro::Task<void> _applyRemoteDescription(SessionDescription description);
    QCoro::Task<void> _drainPendingIceCandidates();
    QCoro::Task<void> _handleRemoteCandidate(QCborMap message);

    // Control channel.
    void _attachControlChannel(std::shared_ptr<DataChannel> channel);
    void _announceRemoteControlCapability();
    void _handleControlMessage(const QString& text);
    QCoro::Task<bool> _sendControlMessage(QString text);

    // Derives the proof keys of this device's passwords ahead of any request; a host only.
    void _deriveHostProofKeys();

    // Session life.
    QCoro::Task<void> _resetSession();
    static QCoro::Task<void> _disposeMediaStreamBestEffort(std::shared_ptr<MediaStream> stream);

    std::shared_ptr<DeviceIdentityService> _identityService;
    std::shared_ptr<UnattendedAccessService> _unattendedAccessService;
    std::shared_ptr<WebRtcFacility> _webRtc;
    Clock& _clock;
    const bool _viewerOnly;

    std::shared_ptr<VideoRenderer> _remoteRenderer;
    std::unique_ptr<BrokerLink> _link;
    std::optional<DeviceIdentity> _identity;
    SessionStage _stage = SessionStage::starting;
    std::shared_ptr<const IncomingZedezarion> _incoming;
    QString _status = QStringLiteral("Starting Norvu Zedezar…");
    bool _statusIsError = false;
    bool _initialized = false;
    bool _shuttingDown = false;
    bool _disposed = false;

    RelaySettings _relay;

    std::shared_ptr<PeerConnection> _peerZedezarion;
    std::shared_ptr<DataChannel> _controlChannel;
    std::shared_ptr<MediaStream> _localStream;
    std::optional<QString> _sessionId;
    OutboundRequest _outbound;
    bool _searchingNextBroker = false;
    std::optional<QString> _incomingNonce;
    QList<IceCandidate> _pendingIceCandidates;
    bool _remoteDescriptionSet = false;
    bool _isOutboundSession = false;
    int _sessionEpoch = 0;
    bool _remoteControlEnabled = false;
    bool _remotePasteSupported = false;
    ControlCommandLedger _commands;
    UnattendedAccessSettings _unattendedAccess;
    // Derived from _identity's and _unattendedAccess's passwords, and replaced with them.
    ProofKeyFuture _deviceProofKey;
    ProofKeyFuture _unattendedProofKey;
};

}  // namespace norvu
