#include "support/test_peer.h"

#include "base/broker_protocol.h"
#include "base/control_protocol.h"
#include "base/json_codec.h"
#include "base/random_nonce.h"
#include "services/auth_crypto.h"
#include "support/test_helpers.h"

#include <QCborArray>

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
        _sessionId = text(message, QStringLiteral("sessionId"));
        _nonce = randomNonce();
        _send(wire::authChallenge(_nonce));
    } else if (type == MessageType::authProof && _sessionId) {
        const QString expected =
            AuthCrypto::createProofSync(_deviceId.toUpper(), _nonce, _password, *_sessionId);
        const bool accepted = text(message, QStringLiteral("proof")) == expected;
        _send(wire::authResult(accepted, QStringLiteral("Incorrect password.")));
    } else if (type == MessageType::offer && _sessionId) {
        co_await _answer(text(message, QStringLiteral("sdp")));
    } else if (type == MessageType::iceCandidate) {
        const QCborMap entry = message.value(QStringLiteral("candidate")).toMap();
        IceCandidate candidate;
        if (entry.value(QStringLiteral("candidate")).isString()) {
            candidate.candidate = text(entry, QStringLiteral("candidate"));
        }
        if (entry.value(QStringLiteral("sdpMid")).isString()) {
            candidate.sdpMid = text(entry, QStringLiteral("sdpMid"));
        }
        if (entry.value(QStringLiteral("sdpMLineIndex")).isInteger()) {
            candidate.sdpMLineIndex =
                static_cast<int>(entry.value(QStringLiteral("sdpMLineIndex")).toInteger());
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
                QCborMap entry;
                entry.insert(QStringLiteral("candidate"), *candidate.candidate);
                entry.insert(QStringLiteral("sdpMid"), candidate.sdpMid.value_or(QString()));
                entry.insert(QStringLiteral("sdpMLineIndex"), candidate.sdpMLineIndex.value_or(0));
                _send(wire::iceCandidate(entry));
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
    if (!_peer || !_remoteDescriptionSet) {
        _pendingCandidates.append(candidate);
        co_return;
    }
    co_await _peer->addCandidate(candidate);
}

void TestPeer::_adopt(std::shared_ptr<DataChannel> channel) {
    _channel = std::move(channel);
    const auto announce = [this] {
        QCborMap hello;
        hello.insert(QStringLiteral("v"), ControlProtocol::protocolVersion);
        hello.insert(QStringLiteral("t"), QStringLiteral("hello"));
        hello.insert(QStringLiteral("enabled"), true);
        hello.insert(QStringLiteral("capabilities"), QCborArray{"tap", "longPress", "swipe", "back",
                                                                "home", "recents", "pasteText"});
        _channel->send(QString::fromUtf8(encodeJson(hello)));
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
        QCborMap result;
        result.insert(QStringLiteral("v"), ControlProtocol::protocolVersion);
        result.insert(QStringLiteral("t"), QStringLiteral("pasteResult"));
        result.insert(QStringLiteral("seq"), decoded->value(QStringLiteral("seq")));
        result.insert(QStringLiteral("accepted"), _acceptsPastes);
        _channel->send(QString::fromUtf8(encodeJson(result)));
    }
}

void TestPeer::_send(QCborMap message) {
    if (_sessionId) {
        _signaling->send(wire::inSession(std::move(message), *_sessionId));
    }
}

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
