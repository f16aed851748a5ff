// The host side of a session: the challenge, the proof check, the local user's approval, the
// screen capture and the answer to the viewer's offer.
#include "services/remote_session_controller.h"

#include "base/broker_protocol.h"
#include "base/failure_text.h"

#include "services/auth_crypto.h"

#include <QCoro/QCoroFuture>

namespace norvu {
namespace {

// Equal length, then every code unit compared without stopping at the first difference, so the
// time taken does not tell where a wrong proof goes wrong.
bool constantTimeEquals(const QString& expected, const QString& received) {
    if (expected.size() != received.size()) {
        return false;
    }
    char16_t difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // A difference, once set, stays: 0x61 against 0x63 leaves 0x02, and later equal units
        // cannot clear it.
        difference |= expected[i].unicode() ^ received[i].unicode();
    }
    return difference == 0;
}

// The key derived ahead, or one derived now where none was.
ProofKeyFuture keyOrDerived(const ProofKeyFuture& ahead, const QString& deviceId,
                            const QString& password) {
    return ahead.isValid() ? ahead : AuthCrypto::deriveKey(deviceId, password);
}

}  // namespace

// Starts a new challenge and makes the request the current one. Missing ids are not refused here:
// without a session id _verifyIncomingProof and approveIncoming return early, and a missing sender
// is shown as an unknown device.
void RemoteSessionController::_handleIncomingRequest(const QCborMap& message) {
    const std::optional<QString> sessionId = wire::textMember(message, QStringLiteral("sessionId"));
    const std::optional<QString> fromId = wire::textMember(message, QStringLiteral("fromId"));
    _isOutboundSession = false;
    _sessionId = sessionId;
    const QString requester = fromId.value_or(QStringLiteral("Unknown device"));
    _incoming =
        std::make_shared<const IncomingZedezarion>(sessionId.value_or(QString()), requester, false);
    // Replaces the nonce of an earlier challenge, and is stored before sending because the proof
    // is checked against this member.
    _incomingNonce = _randomNonce();
    _sendSessionSignal(wire::authChallenge(*_incomingNonce));
    _stage = SessionStage::authenticating;
    _status = QStringLiteral("Verifying a request from ") + requester + QStringLiteral("…");
    _notify();
}

// Checks the proof against the device password first and the unattended one second, computing the
// expected value from the nonce and session id. Deriving keys suspends, so everything the check
// needs is copied beforehand, and the request is compared again before the outcome changes any
// state.
QCoro::Task<void> RemoteSessionController::_verifyIncomingProof(QCborMap message) {
    const auto self = shared_from_this();
    const std::optional<QString> proof = wire::textMember(message, QStringLiteral("proof"));
    if (!_identity || !_sessionId || !_incomingNonce || !proof) {
        co_return;
    }
    // Kept as a pointer to this very request, so a newer one is recognised even if it has the same
    // contents.
    const auto request = _incoming;
    const DeviceIdentity identity = *_identity;
    const QString sessionId = *_sessionId;
    // A challenge is answered once: a second proof for it, right or wrong, is not judged.
    const QString nonce = *std::exchange(_incomingNonce, std::nullopt);
    const UnattendedAccessSettings unattended = _unattendedAccess;
    // The keys derived ahead, as they stand for this identity.
    const ProofKeyFuture deviceKey =
        keyOrDerived(_deviceProofKey, identity.deviceId(), identity.password());
    const ProofKeyFuture unattendedKey = _unattendedProofKey;
    const std::shared_ptr<const ProofKey> key = co_await deviceKey;
    const bool deviceMatch = constantTimeEquals(key->proof(nonce, sessionId), *proof);
    bool unattendedMatch = false;
    // The second key is derived only when the first did not match. canAuthenticate is asked before
    // the unattended password is dereferenced.
    if (!deviceMatch && unattended.canAuthenticate()) {
        const ProofKeyFuture pending =
            keyOrDerived(unattendedKey, identity.deviceId(), *unattended.password());
        const std::shared_ptr<const ProofKey> otherKey = co_await pending;
        unattendedMatch = constantTimeEquals(otherKey->proof(nonce, sessionId), *proof);
    }
    if (_incoming != request || _sessionId != sessionId) {
        // A newer request arrived meanwhile: this proof answered another challenge and
        // says nothing about the new requester.
        co_return;
    }
    // The device password wins if both match. unattendedAccessEnabled is read now and not from the
    // copy above, so switching unattended access off while a key was being derived still takes
    // effect.
    const IncomingAccessKind kind = deviceMatch ? IncomingAccessKind::attended
                                    : unattendedAccessEnabled() && unattendedMatch
                                        ? IncomingAccessKind::unattended
                                        : IncomingAccessKind::rejected;
    if (kind == IncomingAccessKind::rejected) {
        // Sent while the session still stands; the reset ends it.
        _sendAuthResult(false, QStringLiteral("Incorrect password."));
        co_await _resetSession();
        // Set after the reset, so that the blocked attempt is the last status published.
        _stage = SessionStage::available;
        _status = QStringLiteral("Blocked an invalid password attempt");
        _notify();
        co_return;
    }
    if (_incoming) {
        _incoming = _incoming->copyWith();
    }
    _stage = SessionStage::awaitingApproval;
    _status = QStringLiteral("Authenticated connection awaiting your approval");
    _notify();
}

// Captures the screen and tells the viewer it may send its offer. The system's capture prompt can
// stay open for long, so every step after a suspension asks isCurrent whether this approval still
// counts, and a stream obtained too late is disposed of, not shared.
QCoro::Task<void> RemoteSessionController::approveIncoming() {
    const auto self = shared_from_this();
    const auto request = _incoming;
    const std::optional<QString> sessionId = _sessionId;
    if (!request || !request->authenticated() || !sessionId || request->sessionId() != *sessionId) {
        co_return;
    }
    // A second approval raises the epoch again, which makes the first one stale even though
    // request and session id are unchanged.
    const int epoch = ++_sessionEpoch;
    _stage = SessionStage::preparingShare;
    _status = QStringLiteral("Choose the screen to share…");
    _notify();
    const auto isCurrent = [this, epoch, sessionId, request] {
        return !_shuttingDown && _sessionEpoch == epoch && _sessionId == sessionId &&
               _incoming == request;
    };
    // Listeners called by _notify may have ended or replaced the session.
    if (!isCurrent()) {
        co_return;
    }
    // Declared outside the try block, so the cleanup after it can reach a stream that was obtained
    // before something threw.
    std::shared_ptr<MediaStream> stream;
    std::exception_ptr failure;
    try {
        DisplayMediaRequest capture;
        capture.audio = false;
        capture.frameRate = 20.0;
        stream = co_await _requireWebRtc().getDisplayMedia(capture);
        if (!isCurrent()) {
            co_await _disposeMediaStreamBestEffort(stream);
            co_return;
        }
        // Must be in place before the acceptance is sent: the viewer replies with its offer, and
        // _acceptOffer gives up when there is no local stream.
        _localStream = stream;
        _sendAuthResult(true);
        _stage = SessionStage::sharing;
        _status = QStringLiteral("Sharing with ") + request->fromId();
        // The request is used up; another call to approveIncoming now returns at its first check.
        _incoming.reset();
        _notify();
        co_return;
    } catch (...) {
        // Only stored here, because C++ does not allow co_await inside a catch handler and the
        // cleanup has to wait.
        failure = std::current_exception();
    }
    if (stream) {
        // Only this attempt's stream is cleared; the member may hold another by now.
        if (_localStream == stream) {
            _localStream.reset();
        }
        co_await _disposeMediaStreamBestEffort(stream);
    }
    if (!isCurrent()) {
        co_return;
    }
    try {
        _sendAuthResult(false, QStringLiteral("Android screen sharing was not approved."));
    } catch (...) {
        // The viewer learns of the end from the broker when the link is gone.
    }
    co_await _resetSession();
    _setError(QStringLiteral("Screen sharing could not start: ") + describeFailure(failure));
}

QCoro::Task<void> RemoteSessionController::denyIncoming() {
    const auto self = shared_from_this();
    if (_sessionId) {
        _sendAuthResult(false, QStringLiteral("The device owner declined the connection."));
    }
    co_await _resetSession();
    _stage = SessionStage::available;
    _status = QStringLiteral("Ready for secure connections");
    _notify();
}

// The order matters: the tracks are added and the offer is applied before createAnswer, so the
// answer describes the video being sent. The local description is set before the answer goes to
// the viewer.
QCoro::Task<void> RemoteSessionController::_acceptOffer(QCborMap message) {
    const auto self = shared_from_this();
    const std::optional<QString> sdp = wire::textMember(message, QStringLiteral("sdp"));
    if (!sdp) {
        co_return;
    }
    const auto peer = co_await _createPeerZedezarion();
    if (!peer) {
        co_return;
    }
    // Read after the peer connection is created, since sharing may have stopped meanwhile. The
    // copy keeps the stream alive through the loop, which suspends for each track.
    const auto stream = _localStream;
    if (!stream) {
        _setError(QStringLiteral("Screen sharing stopped before the connection was ready."));
        co_return;
    }
    for (const auto& track : stream->tracks()) {
        const auto sender = co_await peer->addTrack(track, stream);
        if (track->kind() == QLatin1String("video")) {
            co_await _configureScreenShareSender(sender);
        }
    }
    // A named value, not a braced temporary: GCC 12 destroys such a temporary in a co_await
    // operand twice.
    const SessionDescription offer{*sdp, SdpType::offer};
    co_await _applyRemoteDescription(offer);
    const SessionDescription answer = co_await peer->createAnswer();
    co_await peer->setLocalDescription(answer);
    _sendSessionSignal(wire::answer(answer.sdp));
}

QCoro::Task<void> RemoteSessionController::_configureScreenShareSender(
    std::shared_ptr<RtpSender> sender) {
    RtpSendParameters parameters = sender->parameters();
    // Calling first() on an empty list is not allowed, so such a sender keeps its settings.
    if (parameters.encodings.isEmpty()) {
        co_return;
    }
    RtpEncodingParameters& first = parameters.encodings.first();
    // Halves width and height, so 1080 x 2400 is sent as 540 x 1200, a quarter of the pixels. The
    // frame rate equals the one asked of the capture, and 2500000 bit/s leaves about 125000 bits
    // per frame.
    first.scaleResolutionDownBy = 2.0;
    first.maxFramerate = 20;
    first.maxBitrate = 2500000;
    // When bandwidth or processing power runs short, resolution gives way before the frame rate.
    parameters.degradationPreference = DegradationPreference::maintainFramerate;
    try {
        co_await sender->setParameters(parameters);
    } catch (...) {
        // The track is then sent with the library's own settings.
    }
}

void RemoteSessionController::_sendAuthResult(bool accepted, const QString& reason) {
    _sendSessionSignal(wire::authResult(accepted, reason));
}

}  // namespace norvu
