#include "services/host_session.h"

#include "base/best_effort.h"
#include "base/broker_protocol.h"
#include "base/control_protocol.h"
#include "base/failure_text.h"
#include "base/failures.h"
#include "base/random_nonce.h"

#include <QCoro/QCoroFuture>
#include <QTimer>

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
        difference |= expected[i].unicode() ^ received[i].unicode();
    }
    return difference == 0;
}

// The key derived ahead, or one derived now where none was.
ProofKeyFuture keyOrDerived(const ProofKeyFuture& ahead, const QString& deviceId,
                            const QString& password) {
    return ahead.isValid() ? ahead : AuthCrypto::deriveKey(deviceId, password);
}

QCoro::Task<void> configureScreenShareSender(std::shared_ptr<RtpSender> sender) {
    RtpSendParameters parameters = sender->parameters();
    if (parameters.encodings.isEmpty()) {
        co_return;
    }
    RtpEncodingParameters& first = parameters.encodings.first();
    // Halves width and height, so a 1920x1080 screen goes out as 960x540.
    first.scaleResolutionDownBy = 2.0;
    first.maxFramerate = 20;
    first.maxBitrate = 2500000;
    parameters.degradationPreference = DegradationPreference::maintainFramerate;
    try {
        co_await sender->setParameters(parameters);
    } catch (...) {
        // The track is then sent with the library's own settings.
    }
}

}  // namespace

HostSession::HostSession(SessionContext context, std::optional<QString> sessionId,
                         QString requester)
    : Session(context, std::move(sessionId)),
      _requester(std::move(requester)),
      _incoming(std::make_shared<const IncomingZedezarion>(_sessionId.value_or(QString()),
                                                           _requester, false)),
      _nonce(randomNonce()) {
    connect(&_peer, &PeerLink::controlChannelOpened, this, [this] {
        _announceCapability();
        _context.owner.notifyChanged();
    });
    connect(&_peer, &PeerLink::controlChannelClosed, this,
            [this] { _context.owner.notifyChanged(); });
    send(wire::authChallenge(*_nonce));
}

QCoro::Task<void> HostSession::judgeProof(QCborMap message, HostCredentials credentials) {
    const std::optional<QString> proof = wire::parseAuthProof(message).proof;
    if (!_sessionId || !_nonce || !proof) {
        co_return;
    }
    const QString sessionId = *_sessionId;
    // A challenge is answered once: a second proof for it, right or wrong, is not judged.
    const QString nonce = *std::exchange(_nonce, std::nullopt);
    const DeviceIdentity& identity = credentials.identity;
    const ProofKeyFuture deviceKey =
        keyOrDerived(credentials.deviceKey, identity.deviceId(), identity.password());
    const std::shared_ptr<const ProofKey> key = co_await deviceKey;
    const bool deviceMatch = constantTimeEquals(key->proof(nonce, sessionId), *proof);
    bool unattendedMatch = false;
    if (!deviceMatch && credentials.unattended.canAuthenticate()) {
        const ProofKeyFuture pending = keyOrDerived(credentials.unattendedKey, identity.deviceId(),
                                                    *credentials.unattended.password());
        const std::shared_ptr<const ProofKey> otherKey = co_await pending;
        unattendedMatch = constantTimeEquals(otherKey->proof(nonce, sessionId), *proof);
    }
    if (_released) {
        // A newer request arrived meanwhile: this proof answered another challenge and says
        // nothing about the new requester.
        co_return;
    }
    const IncomingAccessKind access = deviceMatch ? IncomingAccessKind::attended
                                      : unattendedMatch && _context.owner.acceptsUnattended()
                                          ? IncomingAccessKind::unattended
                                          : IncomingAccessKind::rejected;
    if (access == IncomingAccessKind::rejected) {
        _sendResult(false, QStringLiteral("Incorrect password."));
        co_await _context.owner.releaseSession();
        _context.owner.publish(SessionStage::available,
                               QStringLiteral("Blocked an invalid password attempt"));
        co_return;
    }
    if (_incoming) {
        _incoming = _incoming->authenticatedAs(access);
    }
    _context.owner.publish(SessionStage::awaitingApproval,
                           QStringLiteral("Authenticated connection awaiting your approval"));
}

QCoro::Task<void> HostSession::approve() {
    const auto request = _incoming;
    if (!request || !request->authenticated() || !_sessionId ||
        request->sessionId() != *_sessionId) {
        co_return;
    }
    // If approve() runs again during the capture prompt, the counter goes from 1 to 2 and the
    // first call, holding 1, sees that it is no longer current.
    const int approval = ++_approvals;
    _context.owner.publish(SessionStage::preparingShare,
                           QStringLiteral("Choose the screen to share…"));
    // The request is compared by pointer, so one that was cleared or replaced by a copy during the
    // wait also ends this approval.
    const auto isCurrent = [this, approval, request] {
        return !_released && _approvals == approval && _incoming == request;
    };
    std::shared_ptr<MediaStream> stream;
    std::exception_ptr failure;
    try {
        if (!_context.webRtc) {
            throw UnsupportedError(QStringLiteral("WebRTC is not available in this build."));
        }
        DisplayMediaRequest capture;
        capture.audio = false;
        capture.frameRate = 20.0;
        stream = co_await _context.webRtc->getDisplayMedia(capture);
        // The prompt can outlast the request; a stream granted too late is stopped here and never
        // becomes the session's.
        if (!isCurrent()) {
            co_await disposeMediaStream(stream);
            co_return;
        }
        _localStream = stream;
        _sendResult(true);
        _incoming.reset();
        _context.owner.publish(SessionStage::sharing,
                               QStringLiteral("Sharing with ") + request->fromId());
        co_return;
    } catch (...) {
        // co_await is not allowed inside a catch block, so the failure is kept and dealt with
        // below.
        failure = std::current_exception();
    }
    if (stream) {
        // release() may already have taken the stream out, so the member is cleared only if it
        // still holds this one.
        if (_localStream == stream) {
            _localStream.reset();
        }
        co_await disposeMediaStream(stream);
    }
    if (!isCurrent()) {
        co_return;
    }
    try {
        _sendResult(false, QStringLiteral("Android screen sharing was not approved."));
    } catch (...) {
        // The viewer learns of the end from the broker when the link is gone.
    }
    co_await _context.owner.releaseSession();
    _context.owner.fail(QStringLiteral("Screen sharing could not start: ") +
                        describeFailure(failure));
}

void HostSession::decline() {
    _sendResult(false, QStringLiteral("The device owner declined the connection."));
}

QCoro::Task<void> HostSession::acceptOffer(QCborMap message) {
    const std::optional<QString> sdp = wire::parseDescription(message).sdp;
    if (!sdp) {
        co_return;
    }
    const auto peer = co_await _peer.connection();
    if (!peer) {
        co_return;
    }
    const auto stream = _localStream;
    if (!stream) {
        _context.owner.fail(
            QStringLiteral("Screen sharing stopped before the connection was ready."));
        co_return;
    }
    for (const auto& track : stream->tracks()) {
        const auto sender = co_await peer->addTrack(track, stream);
        if (track->kind() == QLatin1String("video")) {
            co_await configureScreenShareSender(sender);
        }
    }
    // A named value, not a braced temporary: GCC 12 destroys such a temporary in a co_await
    // operand twice.
    const SessionDescription offer{*sdp, SdpType::offer};
    co_await _peer.applyRemoteDescription(offer);
    const SessionDescription answer = co_await peer->createAnswer();
    co_await peer->setLocalDescription(answer);
    send(wire::answer(answer.sdp));
}

QCoro::Task<void> HostSession::release() {
    // Everything here is emptied before the first wait. An approval under way then finds itself
    // outdated, a late proof has no nonce to answer, and a second release() finds no stream to
    // dispose of.
    _incoming.reset();
    _nonce.reset();
    const auto stream = std::exchange(_localStream, nullptr);
    co_await Session::release();
    if (stream) {
        co_await disposeMediaStream(stream);
    }
}

void HostSession::_sendResult(bool accepted, const QString& reason) {
    send(wire::authResult(accepted, reason));
}

void HostSession::_announceCapability() {
    // After the current event, so that the channel's own handlers have run.
    QTimer::singleShot(0, this, [this] {
        if (_released || !_peer.controlChannelOpen()) {
            return;
        }
        // The session comes in as a parameter, not a capture: parameters are copied into the
        // coroutine's frame, while captures would die with this temporary lambda once the
        // coroutine suspends.
        [](HostSession* session) -> QCoro::Task<void> {
            try {
                co_await session->_peer.sendControl(ControlProtocol::hello());
            } catch (...) {
                // Announcing is best effort.
            }
        }(this);
    });
}

QCoro::Task<void> disposeMediaStream(std::shared_ptr<MediaStream> stream) {
    // The by-value pointer keeps the stream alive through the waits, and the tracks stop before
    // the stream that holds them is released.
    for (const auto& track : stream->tracks()) {
        co_await bestEffort(track->stop());
    }
    co_await bestEffort(stream->release());
}

}  // namespace norvu
