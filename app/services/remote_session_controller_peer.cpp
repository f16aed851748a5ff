// The end of a session and the release of everything it held.
#include "services/remote_session_controller.h"

namespace norvu {

QCoro::Task<void> RemoteSessionController::endSession(bool notifyRemote) {
    const auto self = shared_from_this();
    if (notifyRemote && _sessionId && _signaling && _signaling->isOpen()) {
        QCborMap end;
        end.insert(QStringLiteral("type"), QStringLiteral("session.end"));
        _sendSessionSignal(end);
    }
    co_await _resetSession();
    if (_signaling && _signaling->isRegistered()) {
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
    ++_sessionEpoch;
    // Everything is detached before the first wait, so whatever runs meanwhile sees no session.
    _incoming.reset();
    _sessionId.reset();
    _outboundTargetId.reset();
    _outboundPassword.reset();
    _incomingNonce.reset();
    _outboundTriedBrokers.clear();
    _outboundDiscovery = false;
    _searchingNextBroker = false;
    _remoteDescriptionSet = false;
    _isOutboundSession = false;
    _remoteControlEnabled = false;
    _remotePasteSupported = false;
    _pendingIceCandidates.clear();
    _nextControlSequence = 1;
    if (_remoteRenderer) {
        _remoteRenderer->setSource(nullptr);
    }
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
