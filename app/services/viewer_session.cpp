#include "services/viewer_session.h"

#include "base/broker_protocol.h"
#include "base/control_protocol.h"

#include <QCoro/QCoroFuture>

namespace norvu {
namespace {

constexpr std::chrono::seconds pasteAnswerWait{3};

}  // namespace

ViewerSession::ViewerSession(SessionContext context, OutboundRequest request)
    : Session(context, std::nullopt), _request(std::move(request)) {
    // No field changes here, but an open channel is one of the conditions of acceptsControl, so
    // the owner has to look again.
    connect(&_peer, &PeerLink::controlChannelOpened, this,
            [this] { _context.owner.notifyChanged(); });
    // The flags are cleared before the owner is told, and a channel opened later accepts nothing
    // until a new "hello" arrives.
    connect(&_peer, &PeerLink::controlChannelClosed, this, [this] {
        _dropControl();
        _context.owner.notifyChanged();
    });
    connect(&_peer, &PeerLink::controlMessage, this,
            [this](const QString& text) { _handleControlMessage(text); });
    connect(&_peer, &PeerLink::streamArrived, this, [this](std::shared_ptr<MediaStream> stream) {
        _context.owner.remoteStreamArrived(std::move(stream));
    });
}

QCoro::Task<void> ViewerSession::answerChallenge(QCborMap message) {
    const wire::AuthChallenge challenge = wire::parseAuthChallenge(message);
    if (!_sessionId || !_request.isPending() || !challenge.nonce || !challenge.fromId) {
        _context.owner.fail(QStringLiteral("The authentication challenge was incomplete."));
        co_return;
    }
    const QString sessionId = *_sessionId;
    const ProofKeyFuture pending = _request.proofKey(*challenge.fromId);
    const std::shared_ptr<const ProofKey> key = co_await pending;
    if (_released || _sessionId != sessionId) {
        co_return;  // the session ended or changed while the key was being derived
    }
    send(wire::authProof(key->proof(*challenge.nonce, sessionId)));
}

QCoro::Task<void> ViewerSession::handleResult(QCborMap message) {
    const wire::AuthResult result = wire::parseAuthResult(message);
    if (result.accepted) {
        _context.owner.publishStatus(
            QStringLiteral("Authenticated. Establishing encrypted video…"));
        co_await _createOffer();
        co_return;
    }
    _context.owner.fail(result.reason.value_or(
        QStringLiteral("The password was incorrect or access was declined.")));
    co_await _context.owner.releaseSession();
}

QCoro::Task<void> ViewerSession::_createOffer() {
    const auto peer = co_await _peer.connection();
    // Without a connection the step ends quietly: no channel is made and no offer is sent.
    if (!peer) {
        co_return;
    }
    DataChannelInit init;
    init.ordered = true;
    init.protocol = QStringLiteral("sctp");
    init.negotiated = false;
    init.id = 0;
    // The channel and the video transceiver must exist before createOffer, since the offer
    // describes only what the connection holds at that moment.
    _peer.attachControlChannel(
        co_await peer->createDataChannel(ControlProtocol::channelLabel, init));
    co_await peer->addTransceiver(QStringLiteral("video"), TransceiverDirection::receiveOnly);
    const SessionDescription offer = co_await peer->createOffer();
    // Set before the offer leaves, because a remote answer can only be applied to a connection
    // that already has its local offer.
    co_await peer->setLocalDescription(offer);
    send(wire::offer(offer.sdp));
}

bool ViewerSession::acceptsControl() const {
    return _context.owner.stage() == SessionStage::viewing && _controlEnabled &&
           _peer.controlChannelOpen();
}

void ViewerSession::_handleControlMessage(const QString& text) {
    const std::optional<QCborMap> message = ControlProtocol::decode(text);
    if (!message) {
        return;
    }
    if (const auto hello = ControlProtocol::helloOf(*message)) {
        _controlEnabled = hello->enabled;
        _pasteSupported = _controlEnabled && hello->offersPaste;
        _context.owner.notifyChanged();
    } else if (const auto result = ControlProtocol::pasteResultOf(*message)) {
        _commands.answerPaste(result->sequence, result->accepted);
    }
}

void ViewerSession::_dropControl() {
    _controlEnabled = false;
    _pasteSupported = false;
    _commands.dropPendingPastes();
}

QCoro::Task<bool> ViewerSession::_sendControl(QString text) {
    // A refusal here changes nothing and tells nobody; only a send that was tried and failed drops
    // control.
    if (!acceptsControl()) {
        co_return false;
    }
    bool sent = true;
    // An exception and a false result are treated alike, so callers that ignore the result, such
    // as sendTap, need no handling of their own.
    try {
        sent = co_await _peer.sendControl(text);
    } catch (...) {
        sent = false;
    }
    if (!sent) {
        _dropControl();
        _context.owner.notifyChanged();
    }
    co_return sent;
}

QCoro::Task<void> ViewerSession::sendTap(bool longPress, double x, double y) {
    // The number is used up even when _sendControl then refuses the command, so the numbers the
    // host sees may have gaps.
    const qint64 sequence = _commands.takeSequence();
    co_await _sendControl(ControlProtocol::tap(sequence, x, y, longPress));
}

QCoro::Task<void> ViewerSession::sendSwipe(double x1, double y1, double x2, double y2,
                                           int durationMs) {
    const qint64 sequence = _commands.takeSequence();
    co_await _sendControl(ControlProtocol::swipe(sequence, x1, y1, x2, y2, durationMs));
}

QCoro::Task<void> ViewerSession::sendGlobalAction(QString action) {
    const qint64 sequence = _commands.takeSequence();
    co_await _sendControl(ControlProtocol::global(action, sequence));
}

QCoro::Task<bool> ViewerSession::sendPaste(QString text) {
    if (!acceptsPaste()) {
        co_return false;
    }
    // Encoded first: a text the protocol refuses uses up no number.
    const QString message = ControlProtocol::pasteText(_commands.nextSequence(), text);
    // Nothing suspends between encoding with nextSequence and taking the number, so no other
    // command on this thread can slip in and claim it.
    const qint64 sequence = _commands.takeSequence();
    // The wait is set up before the send, so an answer that comes while the send is still
    // suspended finds it.
    auto answer = _commands.waitForPasteAnswer(sequence, pasteAnswerWait, _context.clock);
    if (!co_await _sendControl(message)) {
        // Settles the paste's own wait as refused, so the caller need not sit out the three
        // seconds for a message that never left.
        _commands.answerPaste(sequence, false);
    }
    co_return co_await std::move(answer);
}

QCoro::Task<void> ViewerSession::release() {
    // Control goes first, so commands are already refused when the base class starts its own
    // release.
    _dropControl();
    co_await Session::release();
}

}  // namespace norvu
