#include "services/session.h"

#include "base/broker_protocol.h"

namespace norvu {

Session::Session(SessionContext context, std::optional<QString> sessionId)
    : _context(context), _sessionId(std::move(sessionId)), _peer(context) {
    connect(&_peer, &PeerLink::candidateFound, this, [this](const wire::Candidate& candidate) {
        try {
            send(wire::iceCandidate(candidate));
        } catch (...) {
            // Without a broker link the candidate cannot reach the other side anyway.
        }
    });
    connect(&_peer, &PeerLink::connectionEnded, this, [this](bool notifyRemote) {
        // A failed connection is told to the other side only when there is a session to tell.
        if (!_released && (!notifyRemote || _sessionId)) {
            _context.owner.connectionEnded(notifyRemote);
        }
    });
}

Session::~Session() = default;

void Session::send(QCborMap message) {
    if (_sessionId) {
        _context.link.send(wire::inSession(std::move(message), *_sessionId));
    }
}

QCoro::Task<void> Session::applyAnswer(QCborMap message) {
    if (const std::optional<QString> sdp = wire::parseDescription(message).sdp) {
        const SessionDescription answer{*sdp, SdpType::answer};
        co_await _peer.applyRemoteDescription(answer);
    }
}

QCoro::Task<void> Session::addRemoteCandidate(QCborMap message) {
    co_await _peer.addRemoteCandidate(std::move(message));
}

QCoro::Task<void> Session::release() {
    _released = true;
    co_await _peer.release();
}

}  // namespace norvu
