#include "services/peer_link.h"

#include "base/best_effort.h"
#include "base/broker_protocol.h"
#include "base/control_protocol.h"

namespace norvu {

PeerLink::PeerLink(SessionContext context) : _context(context) {}

PeerLink::~PeerLink() = default;

QCoro::Task<std::shared_ptr<PeerConnection>> PeerLink::connection() {
    // Returned through a copy: QCoro 0.8 moves out of an lvalue given to co_return.
    if (const auto existing = _peer) {
        co_return existing;
    }
    if (_released) {
        co_return std::shared_ptr<PeerConnection>();
    }
    if (!_context.webRtc) {
        throw UnsupportedError(QStringLiteral("WebRTC is not available in this build."));
    }
    // Only a registered link can carry the refresh request; otherwise the connection is made with
    // the list the relay settings hold now.
    if (_context.link.isRegistered()) {
        BrokerLink& link = _context.link;
        co_await _context.relay.ensureFresh(
            [&link] { link.send(wire::message(wire::MessageType::iceRefresh)); });
    }
    PeerConnectionConfiguration configuration;
    configuration.iceServers = _context.relay.iceServers();
    const auto peer = co_await _context.webRtc->createPeerConnection(configuration);
    // release() may have run during either wait above and could not have known of this peer.
    if (_released) {
        // Kept, it would outlive its session.
        co_await peer->release();
        co_return std::shared_ptr<PeerConnection>();
    }
    if (_peer) {
        // Another handler made one while this one waited; the session keeps the first.
        co_await peer->release();
        const auto existing = _peer;
        co_return existing;
    }
    // Nothing is awaited between these two steps; until _peer is set, the handlers would reject
    // this connection's events as foreign.
    _installHandlers(peer);
    _peer = peer;
    co_return peer;
}

void PeerLink::_installHandlers(const std::shared_ptr<PeerConnection>& peer) {
    // Every handler is bound to this connection: events of a connection the link no longer has
    // are ignored.
    const std::weak_ptr<PeerConnection> weakPeer = peer;
    const auto current = [this, weakPeer] {
        const auto locked = weakPeer.lock();
        return !_released && locked && locked == _peer;
    };
    connect(peer.get(), &PeerConnection::iceCandidateFound, this,
            [this, current](const IceCandidate& candidate) {
                if (!current() || !candidate.candidate) {
                    return;
                }
                emit candidateFound(wire::Candidate{candidate.candidate, candidate.sdpMid,
                                                    candidate.sdpMLineIndex});
            });
    connect(peer.get(), &PeerConnection::connectionStateChanged, this,
            [this, current](PeerConnectionState state) {
                if (!current()) {
                    return;
                }
                if (state == PeerConnectionState::failed ||
                    state == PeerConnectionState::disconnected) {
                    emit connectionEnded(true);
                } else if (state == PeerConnectionState::closed) {
                    emit connectionEnded(false);
                }
            });
    connect(peer.get(), &PeerConnection::dataChannelReceived, this,
            [this, current](const std::shared_ptr<DataChannel>& channel) {
                if (current()) {
                    attachControlChannel(channel);
                } else {
                    channel->close();
                }
            });
    connect(peer.get(), &PeerConnection::trackReceived, this,
            [this, current](const TrackEvent& event) {
                if (current() && !event.streams.isEmpty()) {
                    emit streamArrived(event.streams.first());
                }
            });
}

QCoro::Task<void> PeerLink::applyRemoteDescription(SessionDescription description) {
    const auto peer = _peer;
    if (!peer) {
        co_return;
    }
    co_await peer->setRemoteDescription(description);
    // Set only once the description is in place: candidates that arrive during the wait above are
    // still queued, and the drain below adds them. If setting it throws, the flag and the queue
    // stay as they were.
    _remoteDescriptionSet = true;
    co_await _drainPendingCandidates();
}

QCoro::Task<void> PeerLink::_drainPendingCandidates() {
    const auto peer = _peer;
    if (!peer || !_remoteDescriptionSet) {
        co_return;
    }
    // Added in arrival order; a failure leaves the whole queue in place.
    const QList<IceCandidate> queued = _pendingCandidates;
    // Walks a copy, since release() may clear the member while an addition is awaited.
    for (const IceCandidate& candidate : queued) {
        co_await peer->addCandidate(candidate);
    }
    _pendingCandidates.clear();
}

QCoro::Task<void> PeerLink::addRemoteCandidate(QCborMap message) {
    const std::optional<wire::Candidate> received = wire::parseIceCandidate(message);
    if (!received) {
        co_return;
    }
    IceCandidate candidate;
    candidate.candidate = received->candidate;
    candidate.sdpMid = received->sdpMid;
    candidate.sdpMLineIndex = received->sdpMLineIndex;
    if (_released) {
        co_return;
    }
    if (!_peer || !_remoteDescriptionSet) {
        _pendingCandidates.append(candidate);
        co_return;
    }
    co_await _peer->addCandidate(candidate);
}

void PeerLink::attachControlChannel(std::shared_ptr<DataChannel> channel) {
    if (_released || channel->label() != ControlProtocol::channelLabel) {
        channel->close();
        return;
    }
    if (_channel && _channel != channel) {
        _channel->close();
    }
    // From here on the handlers of an earlier channel find a different _channel and do nothing.
    _channel = channel;
    const std::weak_ptr<DataChannel> weakChannel = channel;
    connect(channel.get(), &DataChannel::stateChanged, this,
            [this, weakChannel](DataChannelState state) {
                const auto current = weakChannel.lock();
                if (_released || !current || current != _channel) {
                    return;  // a channel the session no longer has
                }
                if (state == DataChannelState::open) {
                    emit controlChannelOpened();
                } else if (state == DataChannelState::closed) {
                    // Cleared first, so that a receiver of the signal already sees no open
                    // channel.
                    _channel.reset();
                    emit controlChannelClosed();
                }
            });
    connect(channel.get(), &DataChannel::messageReceived, this,
            [this, weakChannel](const DataChannelMessage& message) {
                const auto current = weakChannel.lock();
                if (!_released && current && current == _channel && !message.isBinary) {
                    emit controlMessage(message.text);
                }
            });
    // A channel that is already open will not report a change to open, so its opening is announced
    // here.
    if (channel->state() == DataChannelState::open) {
        emit controlChannelOpened();
    }
}

bool PeerLink::controlChannelOpen() const {
    return _channel && _channel->state() == DataChannelState::open;
}

QCoro::Task<bool> PeerLink::sendControl(QString text) {
    // The copy keeps the channel alive if release() clears the member during the send.
    const auto channel = _channel;
    if (!channel || channel->state() != DataChannelState::open) {
        co_return false;
    }
    co_await channel->send(text);
    co_return true;
}

QCoro::Task<void> PeerLink::release() {
    // Set before anything is closed, so that the closing events are ignored and a connection()
    // still waiting releases its new peer.
    _released = true;
    _pendingCandidates.clear();
    // Emptying the members before the first wait makes a second call find nothing to close.
    const auto peer = std::exchange(_peer, nullptr);
    const auto channel = std::exchange(_channel, nullptr);
    // Each release is best effort: a failure never stops the next one.
    if (channel) {
        co_await bestEffort(channel->close());
    }
    if (peer) {
        // A channel the closed connection still hands over has nobody to serve.
        disconnect(peer.get(), nullptr, this, nullptr);
        // Bound to the peer rather than to this link, so it works for as long as the peer does,
        // even when the link is gone.
        connect(peer.get(), &PeerConnection::dataChannelReceived, peer.get(),
                [](const std::shared_ptr<DataChannel>& late) { late->close(); });
        co_await bestEffort(peer->close());
        co_await bestEffort(peer->release());
    }
}

}  // namespace norvu
