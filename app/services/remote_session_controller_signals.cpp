// Dispatch of broker messages, and the messages the controller sends on its own.
#include "services/remote_session_controller.h"

#include "base/broker_protocol.h"
#include "base/failure_text.h"
#include "base/failures.h"

namespace norvu {

using wire::MessageType;

QCoro::Task<void> RemoteSessionController::_handleSignal(QCborMap message) {
    const auto self = shared_from_this();
    const SessionMark mark = _sessionMark();
    std::exception_ptr failure;
    try {
        co_await _dispatchSignal(std::move(message));
    } catch (const FormatError&) {
        // Malformed input is dropped; the session goes on.
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await _failSession(mark, failure);
    }
}

QCoro::Task<void> RemoteSessionController::_dispatchSignal(QCborMap message) {
    const auto self = shared_from_this();
    const std::optional<MessageType> type = wire::typeOf(message);
    if (!type) {
        co_return;
    }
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
        case MessageType::pending:
            _sessionId = wire::textMember(message, QStringLiteral("sessionId"));
            _stage = SessionStage::authenticating;
            _status = QStringLiteral("Authenticating with the remote device…");
            _notify();
            break;
        case MessageType::incomingRequest:
            _handleIncomingRequest(message);
            break;
        case MessageType::authChallenge:
            co_await _answerChallenge(message);
            break;
        case MessageType::authProof:
            co_await _verifyIncomingProof(message);
            break;
        case MessageType::authResult:
            co_await _handleAuthResult(message);
            break;
        case MessageType::offer:
            co_await _acceptOffer(message);
            break;
        case MessageType::answer:
            if (const std::optional<QString> sdp =
                    wire::textMember(message, QStringLiteral("sdp"))) {
                const SessionDescription answer{*sdp, SdpType::answer};
                co_await _applyRemoteDescription(answer);
            }
            break;
        case MessageType::iceCandidate:
            co_await _handleRemoteCandidate(message);
            break;
        case MessageType::sessionEnded: {
            // A viewer whose session ends before its picture arrived would otherwise wait on for
            // ever.
            const bool endedEarly =
                _isOutboundSession && _sessionId && _stage != SessionStage::viewing;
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
            break;  // the broker's to receive, never a device's
    }
}

void RemoteSessionController::_handleRegistered(const QCborMap& message) {
    _link->registered();
    const bool acceptable = _relay.applyRegistration(message);
    _stage = SessionStage::available;
    _statusIsError = !acceptable;
    _status =
        acceptable
            ? QStringLiteral("Ready for secure connections")
            : QStringLiteral("Broker relay settings are invalid; using built-in network settings");
    _notify();
    if (_outbound.isPending() && !_sessionId) {
        // A request waiting for a broker continues on the one just reached.
        _stage = SessionStage::connecting;
        _status = QStringLiteral("Contacting ") + _outbound.targetId() + QStringLiteral("…");
        _notify();
        _sendZedezarRequest(_outbound.targetId());
    }
}

QCoro::Task<void> RemoteSessionController::_handleError(const QCborMap& message) {
    const auto self = shared_from_this();
    const std::optional<QString> code = wire::textMember(message, QStringLiteral("code"));
    const std::optional<QString> text = wire::textMember(message, QStringLiteral("message"));
    if (code == QLatin1String("device_offline") && _outbound.isDiscovering() &&
        _outbound.isPending() && !_sessionId) {
        co_await _tryNextBrokerForOutboundTarget();
        co_return;
    }
    _setError(text.value_or(QStringLiteral("The broker reported an error.")));
}

void RemoteSessionController::_sendSessionSignal(QCborMap message) {
    if (!_sessionId) {
        return;
    }
    _link->send(wire::inSession(std::move(message), *_sessionId));
}

void RemoteSessionController::_sendZedezarRequest(const QString& targetId) {
    _link->send(wire::request(targetId));
}

RemoteSessionController::SessionMark RemoteSessionController::_sessionMark() const {
    return {_sessionEpoch, _sessionId};
}

QCoro::Task<void> RemoteSessionController::_failSession(SessionMark mark,
                                                        std::exception_ptr failure) {
    const auto self = shared_from_this();
    // A failure of a session that has ended or changed since says nothing about the present one.
    if (_stopped() || mark != _sessionMark()) {
        co_return;
    }
    if (_sessionId) {
        co_await endSession(true);
    }
    _setError(describeFailure(failure));
}

void RemoteSessionController::_runDetached(QCoro::Task<void> task) {
    [](std::shared_ptr<RemoteSessionController> self, SessionMark mark,
       QCoro::Task<void> task) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await self->_failSession(mark, failure);
        }
    }(shared_from_this(), _sessionMark(), std::move(task));
}

}  // namespace norvu
