#include "support/test_peer.h"

#include "base/broker_protocol.h"
#include "base/control_protocol.h"
#include "base/random_nonce.h"
#include "services/auth_crypto.h"

namespace norvu::test {

using wire::MessageType;

TestPeer::TestPeer(QString deviceId, QString password, std::shared_ptr<WebRtcFacility> webRtc)
    : _deviceId(std::move(deviceId)), _password(std::move(password)), _webRtc(std::move(webRtc)) {
    _signaling = std::make_unique<SignalingClient>(
        [this](QCborMap message) { return _handle(std::move(message)); }, nullptr);
}

TestPeer::~TestPeer() = default;

QCoro::Task<void> TestPeer::connectTo(QUrl broker) {
    const QString mode = QStringLiteral("host");
    const QString id = _deviceId;
    co_await _signaling->zedezar(mode, id, broker);
}

QCoro::Task<void> TestPeer::_handle(QCborMap message) {
    const std::optional<MessageType> type = wire::typeOf(message);
    if (type == MessageType::incomingRequest) {
        co_await _close();
        _sessionId = wire::parseIncomingRequest(message).sessionId.value_or(QString());
        _nonce = randomNonce();
        _send(wire::authChallenge(_nonce));
    } else if (type == MessageType::authProof && _sessionId) {
        const QString expected =
            AuthCrypto::createProofSync(_deviceId.toUpper(), _nonce, _password, *_sessionId);
        const bool accepted = wire::parseAuthProof(message).proof == expected;
        _send(wire::authResult(accepted, QStringLiteral("Incorrect password.")));
    } else if (type == MessageType::offer && _sessionId) {
        co_await _answer(wire::parseDescription(message).sdp.value_or(QString()));
    } else if (type == MessageType::iceCandidate) {
        const auto received = wire::parseIceCandidate(message);
        IceCandidate candidate;
        if (received) {
            candidate.candidate = received->candidate;
            candidate.sdpMid = received->sdpMid;
            candidate.sdpMLineIndex = received->sdpMLineIndex;
        }
        co_await _addCandidate(candidate);
    } else if (type == MessageType::sessionEnded) {
        co_await _close();
    }
}

QCoro::Task<void> TestPeer::_answer(QString offerSdp) {
    PeerConnectionConfiguration configuration;
    _peer = co_await _webRtc->createPeerConnection(configuration);
    connect(_peer.get(), &PeerConnection::iceCandidateFound, this,
            [this](const IceCandidate& candidate) {
                if (!candidate.candidate) {
                    return;
                }
                _send(wire::iceCandidate(wire::Candidate{candidate.candidate,
                                                         candidate.sdpMid.value_or(QString()),
                                                         candidate.sdpMLineIndex.value_or(0)}));
            });
    connect(_peer.get(), &PeerConnection::dataChannelReceived, this,
            [this](const std::shared_ptr<DataChannel>& channel) { _adopt(channel); });
    const DisplayMediaRequest request;
    _stream = co_await _webRtc->getDisplayMedia(request);
    for (const auto& track : _stream->tracks()) {
        co_await _peer->addTrack(track, _stream);
    }
    const SessionDescription offer{offerSdp, SdpType::offer};
    co_await _peer->setRemoteDescription(offer);
    _remoteDescriptionSet = true;
    for (const IceCandidate& candidate : std::exchange(_pendingCandidates, {})) {
        co_await _peer->addCandidate(candidate);
    }
    const SessionDescription answer = co_await _peer->createAnswer();
    co_await _peer->setLocalDescription(answer);
    _send(wire::answer(answer.sdp));
}

QCoro::Task<void> TestPeer::_addCandidate(IceCandidate candidate) {
    // Candidates may overtake the handling of the offer, and a connection without a remote
    // description refuses them; _answer adds the queued ones.
    if (!_peer || !_remoteDescriptionSet) {
        _pendingCandidates.append(candidate);
        co_return;
    }
    co_await _peer->addCandidate(candidate);
}

void TestPeer::_adopt(std::shared_ptr<DataChannel> channel) {
    _channel = std::move(channel);
    const auto announce = [this] {
        _channel->send(ControlProtocol::hello(true));
        emit channelOpened();
    };
    connect(_channel.get(), &DataChannel::stateChanged, this, [announce](DataChannelState state) {
        if (state == DataChannelState::open) {
            announce();
        }
    });
    connect(_channel.get(), &DataChannel::messageReceived, this,
            [this](const DataChannelMessage& message) { _receive(message); });
    if (_channel->state() == DataChannelState::open) {
        announce();
    }
}

void TestPeer::_receive(const DataChannelMessage& message) {
    const auto decoded = message.isBinary ? std::nullopt : ControlProtocol::decode(message.text);
    if (!decoded) {
        return;
    }
    _commands.append(*decoded);
    emit commandReceived(*decoded);
    if (decoded->value(QStringLiteral("t")).toString() == QLatin1String("pasteText")) {
        _channel->send(ControlProtocol::pasteResult(
            decoded->value(QStringLiteral("seq")).toInteger(), _acceptsPastes));
    }
}

void TestPeer::_send(QCborMap message) {
    if (_sessionId) {
        _signaling->send(wire::inSession(std::move(message), *_sessionId));
    }
}

// Clears the session state before the first wait, so messages handled meanwhile see no session.
// Each object is taken out of its member before it is waited on, so an overlapping call cannot
// release it twice.
QCoro::Task<void> TestPeer::_close() {
    _sessionId.reset();
    _remoteDescriptionSet = false;
    _pendingCandidates.clear();
    _channel.reset();
    if (const auto peer = std::exchange(_peer, nullptr)) {
        co_await peer->close();
        co_await peer->release();
    }
    if (const auto stream = std::exchange(_stream, nullptr)) {
        co_await stream->release();
    }
}

}  // namespace norvu::test
