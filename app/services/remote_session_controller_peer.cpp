// The session's peer connection: its creation and events, remote candidates held back until they
// can be applied, the end of a session and the release of everything it held.
#include "services/remote_session_controller.h"

#include "base/broker_protocol.h"
#include "base/failures.h"

#include <limits>

namespace norvu {

// Gives a session one peer connection, feeds it what the remote side sends, and takes it all down
// again. _createPeerZedezarion asks _requireWebRtc for the facility, which throws where there is
// none, and binds the events that send local candidates, show the remote stream or end the
// session. Remote candidates wait in _pendingIceCandidates until _applyRemoteDescription has set
// the description. endSession goes through _resetSession, which raises _sessionEpoch and empties
// the shared fields before its first wait, so work resumed later can tell that its session is
// gone.
WebRtcFacility& RemoteSessionController::_requireWebRtc() const {
    if (!_webRtc) {
        throw UnsupportedError(QStringLiteral("WebRTC is not available in this build."));
    }
    return *_webRtc;
}

// Gives back the session's connection, making it on first use. The result is null when the session
// changed during a wait, so a caller must check it.
QCoro::Task<std::shared_ptr<PeerConnection>> RemoteSessionController::_createPeerZedezarion() {
    const auto self = shared_from_this();
    // Returned through a copy: QCoro 0.8 moves out of an lvalue given to co_return.
    if (const auto existing = _peerZedezarion) {
        co_return existing;
    }
    // Both are noted before the first wait. If the epoch is 4 here and _resetSession runs
    // meanwhile, it becomes 5 and the new connection is released. The ID alone would not show this
    // when it is empty before and after.
    const int epoch = _sessionEpoch;
    const std::optional<QString> sessionId = _sessionId;
    if (_link->isRegistered()) {
        co_await _relay.ensureFresh(
            [this] { _link->send(wire::message(wire::MessageType::iceRefresh)); });
    }
    PeerConnectionConfiguration configuration;
    // Read after the refresh has been waited for, so that servers it brought in are used.
    configuration.iceServers = _relay.iceServers();
    const auto peer = co_await _requireWebRtc().createPeerConnection(configuration);
    if (_sessionEpoch != epoch || _sessionId != sessionId) {
        // Kept, it would be the next session's connection.
        co_await peer->release();
        co_return std::shared_ptr<PeerConnection>();
    }
    if (_peerZedezarion) {
        // Another handler made one while this one waited; the session keeps the first.
        co_await peer->release();
        const auto existing = _peerZedezarion;
        co_return existing;
    }
    // There is no wait between the check above and the assignment below, so two callers cannot
    // both install a connection.
    _installPeerHandlers(peer);
    _peerZedezarion = peer;
    co_return peer;
}

bool RemoteSessionController::_isCurrentPeer(const std::weak_ptr<RemoteSessionController>& self,
                                             const std::weak_ptr<PeerConnection>& peer) const {
    const auto current = peer.lock();
    // After a reset _peerZedezarion is null, and so may be the locked pointer. Testing current
    // first keeps two nulls from counting as a match.
    return !self.expired() && current && current == _peerZedezarion;
}

void RemoteSessionController::_installPeerHandlers(const std::shared_ptr<PeerConnection>& peer) {
    // Every handler is bound to this connection: events of a connection that is no longer the
    // session's are ignored.
    const std::weak_ptr<RemoteSessionController> weak = shared_from_this();
    // Held weakly because the handlers live as long as the connection does: a shared pointer in
    // them would keep the connection alive through itself.
    const std::weak_ptr<PeerConnection> weakPeer = peer;
    connect(
        peer.get(), &PeerConnection::iceCandidateFound, this,
        [this, weak, weakPeer](const IceCandidate& candidate) {
            if (!_isCurrentPeer(weak, weakPeer) || !candidate.candidate) {
                return;
            }
            QCborMap entry;
            entry.insert(QStringLiteral("candidate"), *candidate.candidate);
            // Absent values are sent as explicit nulls, so the three keys are present in each
            // entry.
            entry.insert(QStringLiteral("sdpMid"),
                         candidate.sdpMid ? QCborValue(*candidate.sdpMid) : QCborValue(nullptr));
            entry.insert(QStringLiteral("sdpMLineIndex"), candidate.sdpMLineIndex
                                                              ? QCborValue(*candidate.sdpMLineIndex)
                                                              : QCborValue(nullptr));
            try {
                _sendSessionSignal(wire::iceCandidate(entry));
            } catch (...) {
                // Without a broker link the candidate cannot reach the other side anyway.
            }
        });
    connect(peer.get(), &PeerConnection::connectionStateChanged, this,
            [this, weak, weakPeer](PeerConnectionState state) {
                if (!_isCurrentPeer(weak, weakPeer)) {
                    return;
                }
                // A failed or disconnected connection without a session ID changes nothing. The
                // closed state ends the session with or without an ID, and without telling the
                // remote side. The close made by _resetSession does not come back here, because
                // the connection is no longer the current one by then.
                if ((state == PeerConnectionState::failed ||
                     state == PeerConnectionState::disconnected) &&
                    _sessionId) {
                    _runDetached(endSession(true));
                } else if (state == PeerConnectionState::closed) {
                    _runDetached(endSession(false));
                }
            });
    connect(peer.get(), &PeerConnection::dataChannelReceived, this,
            [this, weak, weakPeer](const std::shared_ptr<DataChannel>& channel) {
                if (_isCurrentPeer(weak, weakPeer)) {
                    _attachControlChannel(channel);
                } else {
                    channel->close();
                }
            });
    connect(peer.get(), &PeerConnection::trackReceived, this,
            [this, weak, weakPeer](const TrackEvent& event) {
                // A track that belongs to no stream gives nothing to show and leaves the stage
                // alone. With several streams the first is shown.
                if (!_isCurrentPeer(weak, weakPeer) || event.streams.isEmpty()) {
                    return;
                }
                if (_remoteRenderer) {
                    _remoteRenderer->setSource(event.streams.first());
                }
                _stage = SessionStage::viewing;
                _status = QStringLiteral("Encrypted screen session active");
                _notify();
            });
}

QCoro::Task<void> RemoteSessionController::_applyRemoteDescription(SessionDescription description) {
    const auto self = shared_from_this();
    // The local pointer keeps the connection alive through the waits, even if a reset empties the
    // member. Without a connection the description is dropped.
    const auto peer = _peerZedezarion;
    if (!peer) {
        co_return;
    }
    co_await peer->setRemoteDescription(description);
    // Set only after the description was accepted: if that throws, later candidates go on being
    // queued. It must precede the drain, which returns at once while the flag is false.
    _remoteDescriptionSet = true;
    co_await _drainPendingIceCandidates();
}

QCoro::Task<void> RemoteSessionController::_drainPendingIceCandidates() {
    const auto self = shared_from_this();
    const auto peer = _peerZedezarion;
    if (!peer || !_remoteDescriptionSet) {
        co_return;
    }
    // Added in arrival order; a failure leaves the whole queue in place.
    const QList<IceCandidate> queued = _pendingIceCandidates;
    for (const IceCandidate& candidate : queued) {
        co_await peer->addCandidate(candidate);
    }
    _pendingIceCandidates.clear();
}

// Applies one candidate from the broker or queues it. A message without a candidate map is
// ignored; a malformed index throws FormatError, which _handleSignal swallows.
QCoro::Task<void> RemoteSessionController::_handleRemoteCandidate(QCborMap message) {
    const auto self = shared_from_this();
    const QCborValue value = message.value(QStringLiteral("candidate"));
    if (!value.isMap()) {
        co_return;
    }
    const QCborMap entry = value.toMap();
    IceCandidate candidate;
    candidate.candidate = wire::textMember(entry, QStringLiteral("candidate"));
    candidate.sdpMid = wire::textMember(entry, QStringLiteral("sdpMid"));
    const QCborValue index = entry.value(QStringLiteral("sdpMLineIndex"));
    // The value is 64 bits wide and must fit an int before the cast. 2147483648 is one too many,
    // so it reaches the throw below instead of turning into another number. A null or missing
    // index stays unset, while a text such as "0" is malformed.
    if (index.isInteger() && index.toInteger() >= std::numeric_limits<int>::min() &&
        index.toInteger() <= std::numeric_limits<int>::max()) {
        candidate.sdpMLineIndex = static_cast<int>(index.toInteger());
    } else if (!index.isNull() && !index.isUndefined()) {
        throw FormatError(QStringLiteral("The broker sent a malformed message."));
    }
    // Candidates can arrive before the connection or its remote description exists. Three that
    // come early are queued here and added, in that order, by the drain that follows the
    // description.
    if (!_peerZedezarion || !_remoteDescriptionSet) {
        _pendingIceCandidates.append(candidate);
        co_return;
    }
    co_await _peerZedezarion->addCandidate(candidate);
}

QCoro::Task<void> RemoteSessionController::endSession(bool notifyRemote) {
    const auto self = shared_from_this();
    // The notice must go out before _resetSession clears the session ID.
    if (notifyRemote && _sessionId && _link->isOpen()) {
        _sendSessionSignal(wire::sessionEnd());
    }
    co_await _resetSession();
    if (_link->isRegistered()) {
        _stage = SessionStage::available;
        _statusIsError = false;
        _status = QStringLiteral("Ready for secure connections");
    } else {
        _stage = SessionStage::offline;
        _status = QStringLiteral("Broker disconnected");
    }
    _notify();
}

QCoro::Task<void> RemoteSessionController::_resetSession() {
    const auto self = shared_from_this();
    // A capture that still waits for the desktop's permission is not wanted any more: the
    // desktop's question goes with the session.
    if (_stage == SessionStage::preparingShare && _webRtc) {
        _webRtc->cancelDisplayMedia();
    }
    ++_sessionEpoch;
    // Everything is detached before the first wait, so whatever runs meanwhile sees no session.
    _incoming.reset();
    _sessionId.reset();
    _outbound.clear();
    _incomingNonce.reset();
    _searchingNextBroker = false;
    _remoteDescriptionSet = false;
    _isOutboundSession = false;
    _remoteControlEnabled = false;
    _remotePasteSupported = false;
    _pendingIceCandidates.clear();
    _commands.reset();
    if (_remoteRenderer) {
        _remoteRenderer->setSource(nullptr);
    }
    // The members are emptied before anything is closed. Events raised by the closing then fail
    // _isCurrentPeer, and a second reset during these waits finds null and closes nothing twice.
    const auto peer = std::exchange(_peerZedezarion, nullptr);
    const auto channel = std::exchange(_controlChannel, nullptr);
    const auto stream = std::exchange(_localStream, nullptr);
    // Each release is best effort: a failure never stops the next one.
    if (channel) {
        try {
            co_await channel->close();
        } catch (...) {
        }
    }
    if (peer) {
        try {
            co_await peer->close();
        } catch (...) {
        }
        try {
            co_await peer->release();
        } catch (...) {
        }
    }
    if (stream) {
        co_await _disposeMediaStreamBestEffort(stream);
    }
}

// The stream is taken by value so that it outlives each wait. Tracks are stopped one by one before
// the stream is released, and no failure of these calls reaches the caller.
QCoro::Task<void> RemoteSessionController::_disposeMediaStreamBestEffort(
    std::shared_ptr<MediaStream> stream) {
    for (const auto& track : stream->tracks()) {
        try {
            co_await track->stop();
        } catch (...) {
        }
    }
    try {
        co_await stream->release();
    } catch (...) {
    }
}

}  // namespace norvu
