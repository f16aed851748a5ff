// Dispatch of broker messages to the session they belong to, and the messages of the link itself.
#include "services/remote_session_controller.h"

#include "base/broker_protocol.h"
#include "base/failures.h"

namespace norvu {

using wire::MessageType;

// Runs one broker message through _dispatchSignal and sorts its outcome. A FormatError ends only
// that message, while any other exception ends in _failSession.
QCoro::Task<void> RemoteSessionController::_handleSignal(QCborMap message) {
    // Keeps the controller alive across each co_await below, even if its other owners let go
    // meanwhile.
    const auto self = shared_from_this();
    // Taken before dispatch, because handling can suspend or replace the session. A failure is
    // then charged to the session that was current when the message came in, not to a later one.
    // Null when the slot was empty.
    const std::shared_ptr<Session> session = _session.current();
    std::exception_ptr failure;
    try {
        co_await _dispatchSignal(std::move(message));
    } catch (const FormatError&) {
        // Malformed input is dropped; the session goes on.
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the exception is kept here and dealt
        // with after the try block.
        failure = std::current_exception();
    }
    if (failure) {
        co_await _failSession(session, failure);
    }
}

// Picks the handler by message type and by the role now in the slot. Messages with no recognised
// type are ignored, and so are most that need a role the device does not hold at the moment.
QCoro::Task<void> RemoteSessionController::_dispatchSignal(QCborMap message) {
    const auto self = shared_from_this();
    const std::optional<MessageType> type = wire::typeOf(message);
    if (!type) {
        co_return;
    }
    // Held for the whole handling: a session let go meanwhile stays valid, and acts no more.
    const std::shared_ptr<HostSession> host = _session.host();
    // The slot holds one session at most, so host and viewer are never both set; session is
    // whichever of them exists, or null.
    const std::shared_ptr<ViewerSession> viewer = _session.viewer();
    const std::shared_ptr<Session> session = _session.current();
    switch (*type) {
        case MessageType::registered:
            _handleRegistered(message);
            break;
        case MessageType::iceConfig:
            if (!_relay.applyConfiguration(message)) {
                _setError(
                    QStringLiteral("The broker supplied invalid relay settings. Existing network "
                                   "settings remain in use."));
            }
            break;
        case MessageType::pending: {
            const std::optional<QString> sessionId = wire::parsePending(message).sessionId;
            if (!viewer) {
                _startViewerSession(OutboundRequest());
            }
            // Looked up again because the local viewer is still null when the session was started
            // just above.
            _session.viewer()->open(sessionId);
            publish(SessionStage::authenticating,
                    QStringLiteral("Authenticating with the remote device…"));
            break;
        }
        case MessageType::incomingRequest: {
            const wire::IncomingRequest request = wire::parseIncomingRequest(message);
            const std::optional<QString> sessionId = request.sessionId;
            const QString requester = request.fromId.value_or(QStringLiteral("Unknown device"));
            // Must come before hold below, which asserts that the slot is empty.
            _dropSession();
            if (_webRtc) {
                // Ready by the time the request is proved and approved.
                _webRtc->prepareForSession();
            }
            _session.hold(std::make_shared<HostSession>(_sessionContext(), sessionId, requester));
            publish(SessionStage::authenticating,
                    QStringLiteral("Verifying a request from ") + requester + QStringLiteral("…"));
            break;
        }
        case MessageType::authChallenge:
            if (viewer) {
                co_await viewer->answerChallenge(message);
            } else {
                _setError(QStringLiteral("The authentication challenge was incomplete."));
            }
            break;
        case MessageType::authProof:
            if (host && _identity) {
                // A named value: GCC 12 destroys a braced temporary in a co_await operand twice.
                HostCredentials credentials{*_identity, _unattendedAccess, _deviceProofKey,
                                            _unattendedProofKey};
                co_await host->judgeProof(message, std::move(credentials));
            }
            break;
        case MessageType::authResult:
            if (viewer) {
                co_await viewer->handleResult(message);
            }
            break;
        case MessageType::offer:
            if (host) {
                co_await host->acceptOffer(message);
            } else if (wire::parseDescription(message).sdp) {
                _setError(
                    QStringLiteral("Screen sharing stopped before the connection was ready."));
            }
            break;
        case MessageType::answer:
            // Either role will do here, since applyAnswer and addRemoteCandidate belong to the
            // shared Session base.
            if (session) {
                co_await session->applyAnswer(message);
            }
            break;
        case MessageType::iceCandidate:
            if (session) {
                co_await session->addRemoteCandidate(message);
            }
            break;
        case MessageType::sessionEnded: {
            // A viewer whose session ends before its picture arrived would otherwise wait on for
            // ever.
            const bool endedEarly =
                viewer && viewer->sessionId() && _stage != SessionStage::viewing;
            // The early-end test above reads _stage first, since ending the session may change it.
            // A viewer with a session ID at authenticating gets the error below; one at viewing,
            // or without an ID, does not.
            co_await endSession(false);
            if (endedEarly) {
                _setError(QStringLiteral("The remote device ended the session before it started."));
            }
            break;
        }
        case MessageType::error:
            co_await _handleError(message);
            break;
        case MessageType::registration:
        case MessageType::iceRefresh:
        case MessageType::request:
        case MessageType::sessionEnd:
        case MessageType::ping:
            break;  // the broker's to receive, never a device's
        case MessageType::pong:
            break;  // the signaling client's own
    }
}

void RemoteSessionController::_handleRegistered(const QCborMap& message) {
    _link->registered();
    const bool acceptable = _relay.applyRegistration(message);
    // Rejected relay settings do not keep the device from becoming available; only the text and
    // the last argument differ.
    _show(SessionStage::available,
          acceptable ? QStringLiteral("Ready for secure connections")
                     : QStringLiteral(
                           "Broker relay settings are invalid; using built-in network settings"),
          !acceptable);
    const std::shared_ptr<ViewerSession> viewer = _session.viewer();
    // A viewer that already has a session ID is past the request step, so registering again does
    // not repeat its request.
    if (viewer && viewer->request().isPending() && !viewer->sessionId()) {
        // A request waiting for a broker continues on the one just reached.
        const QString target = viewer->request().targetId();
        publish(SessionStage::connecting,
                QStringLiteral("Contacting ") + target + QStringLiteral("…"));
        // Goes straight to the link: Session::send would drop it, as this viewer has no session ID
        // yet.
        _link->send(wire::request(target));
    }
}

QCoro::Task<void> RemoteSessionController::_handleError(const QCborMap& message) {
    const auto self = shared_from_this();
    const wire::Error error = wire::parseError(message);
    const std::shared_ptr<ViewerSession> viewer = _session.viewer();
    // A device offline at one broker may be reachable through another, so a discovering request
    // moves on without showing an error. Once it has a session ID, or for any other code, the same
    // message falls through to _setError.
    if (error.code == QLatin1String(wire::refusal::deviceOffline) && viewer &&
        viewer->request().isDiscovering() && viewer->request().isPending() &&
        !viewer->sessionId()) {
        co_await _tryNextBrokerForOutboundTarget();
        co_return;
    }
    _setError(error.text.value_or(QStringLiteral("The broker reported an error.")));
}

}  // namespace norvu
