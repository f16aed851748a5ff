// The viewer side of a session: the request, the answer to the host's challenge, and the offer.
#include "services/remote_session_controller.h"

#include "base/broker_protocol.h"
#include "base/control_protocol.h"
#include "base/device_id.h"
#include "base/failures.h"
#include "services/auth_crypto.h"

#include <QCoro/QCoroFuture>

namespace norvu {
// Every check comes before the state is changed, so a refused input leaves a pending request as it
// was. An uninitialized controller throws, while bad input only sets the error text.
QCoro::Task<void> RemoteSessionController::requestZedezarion(QString targetId, QString password) {
    const auto self = shared_from_this();
    if (!_initialized) {
        throw StateError(QStringLiteral("The session controller has not been initialized."));
    }
    // Normalized before both the format check and the comparison with the own id, so spaces or
    // lower case do not get round the latter.
    const QString target = targetId.trimmed().toUpper();
    if (!DeviceId::looseQueryPattern().match(target).hasMatch()) {
        _setError(QStringLiteral("The remote ID is not in the expected Norvu Zedezar format."));
        co_return;
    }
    if (password.isEmpty()) {
        _setError(QStringLiteral("Enter the remote device password."));
        co_return;
    }
    if (_identity && target == _identity->deviceId()) {
        _setError(QStringLiteral("Choose a different device."));
        co_return;
    }
    // The outbound request is recorded before anything is sent, because _answerChallenge refuses a
    // challenge when no request is pending.
    _isOutboundSession = true;
    _outbound.start(target, password, _link->serverUrl());
    _stage = SessionStage::connecting;
    _statusIsError = false;
    _status = QStringLiteral("Contacting ") + target + QStringLiteral("…");
    _notify();
    _sendZedezarRequest(target);
}

QCoro::Task<void> RemoteSessionController::_answerChallenge(QCborMap message) {
    const auto self = shared_from_this();
    const std::optional<QString> nonce = wire::textMember(message, QStringLiteral("nonce"));
    const std::optional<QString> fromId = wire::textMember(message, QStringLiteral("fromId"));
    if (!_sessionId || !_outbound.isPending() || !nonce || !fromId) {
        _setError(QStringLiteral("The authentication challenge was incomplete."));
        co_return;
    }
    // Taken before the derivation suspends, so that a proof is not sent into a session that has
    // since ended or been replaced.
    const SessionMark mark = _sessionMark();
    const ProofKeyFuture pending = _outbound.proofKey(*fromId);
    const std::shared_ptr<const ProofKey> key = co_await pending;
    if (_sessionMark() != mark) {
        co_return;  // the session ended or changed while the key was being derived
    }
    // Made from the nonce and session id that the host uses in its own computation, so it fits
    // this one challenge only.
    const QString proof = key->proof(*nonce, *_sessionId);
    _sendSessionSignal(wire::authProof(proof));
}

// Anything but a true "accepted" counts as a refusal, a missing member included. On acceptance the
// viewer makes the offer, for which the host has its stream ready.
QCoro::Task<void> RemoteSessionController::_handleAuthResult(QCborMap message) {
    const auto self = shared_from_this();
    if (wire::isTrue(message, QStringLiteral("accepted"))) {
        _status = QStringLiteral("Authenticated. Establishing encrypted video…");
        _notify();
        co_await _createOffer();
        co_return;
    }
    const std::optional<QString> reason = wire::textMember(message, QStringLiteral("reason"));
    _setError(
        reason.value_or(QStringLiteral("The password was incorrect or access was declined.")));
    co_await _resetSession();
}

// The control channel and the video transceiver are added before createOffer, so that the offer
// describes both. A null peer ends the attempt quietly.
QCoro::Task<void> RemoteSessionController::_createOffer() {
    const auto self = shared_from_this();
    const auto peer = co_await _createPeerZedezarion();
    if (!peer) {
        co_return;
    }
    DataChannelInit init;
    init.ordered = true;
    init.protocol = QStringLiteral("sctp");
    // The channel is announced in-band, so the host receives it from its peer connection and need
    // not create one; WebRTC ignores the id in this mode.
    init.negotiated = false;
    init.id = 0;
    // Attached before the descriptions are exchanged, so the handlers are connected by the time
    // the channel opens and the host's hello arrives.
    _attachControlChannel(co_await peer->createDataChannel(ControlProtocol::channelLabel, init));
    // The viewer only receives video, so it asks for a video line without having a track of its
    // own.
    co_await peer->addTransceiver(QStringLiteral("video"), TransceiverDirection::receiveOnly);
    const SessionDescription offer = co_await peer->createOffer();
    co_await peer->setLocalDescription(offer);
    _sendSessionSignal(wire::offer(offer.sdp));
}

}  // namespace norvu
