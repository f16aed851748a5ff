// Dispatch of broker messages, and the messages the controller sends on its own.
#include "services/remote_session_controller.h"

#include "base/failure_text.h"
#include "base/failures.h"
#include "services/broker_message_members.h"

namespace norvu {
namespace {

QCborMap messageOfType(const QString& type) {
    QCborMap message;
    message.insert(QStringLiteral("type"), type);
    return message;
}

}  // namespace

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
    const QCborValue typeValue = message.value(QStringLiteral("type"));
    if (!typeValue.isString()) {
        co_return;
    }
    const QString type = typeValue.toString();
    if (type == QLatin1String("registered")) {
        _handleRegistered(message);
    } else if (type == QLatin1String("ice.config")) {
        if (!_relay.applyConfiguration(message)) {
            _setError(
                QStringLiteral("The broker supplied invalid relay settings. Existing network "
                               "settings remain in use."));
        }
    } else if (type == QLatin1String("zedezar.pending")) {
        _sessionId = textMember(message, QStringLiteral("sessionId"));
        _stage = SessionStage::authenticating;
        _status = QStringLiteral("Authenticating with the remote device…");
        _notify();
    } else if (type == QLatin1String("incoming.request")) {
        _handleIncomingRequest(message);
    } else if (type == QLatin1String("auth.challenge")) {
        co_await _answerChallenge(message);
    } else if (type == QLatin1String("auth.proof")) {
        co_await _verifyIncomingProof(message);
    } else if (type == QLatin1String("auth.result")) {
        co_await _handleAuthResult(message);
    } else if (type == QLatin1String("webrtc.offer")) {
        co_await _acceptOffer(message);
    } else if (type == QLatin1String("webrtc.answer")) {
        const std::optional<QString> sdp = textMember(message, QStringLiteral("sdp"));
        if (sdp) {
            const SessionDescription answer{*sdp, SdpType::answer};
            co_await _applyRemoteDescription(answer);
        }
    } else if (type == QLatin1String("webrtc.ice")) {
        co_await _handleRemoteCandidate(message);
    } else if (type == QLatin1String("session.ended")) {
        // A viewer whose session ends before its picture arrived would otherwise wait on for
        // ever.
        const bool endedEarly = _isOutboundSession && _sessionId && _stage != SessionStage::viewing;
        co_await endSession(false);
        if (endedEarly) {
            _setError(QStringLiteral("The remote device ended the session before it started."));
        }
    } else if (type == QLatin1String("error")) {
        co_await _handleError(message);
    }
}

void RemoteSessionController::_handleRegistered(const QCborMap& message) {
    _reconnectAttempts = 0;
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
    const std::optional<QString> code = textMember(message, QStringLiteral("code"));
    const std::optional<QString> text = textMember(message, QStringLiteral("message"));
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
    message.insert(QStringLiteral("sessionId"), *_sessionId);
    _signaling->send(message);
}

void RemoteSessionController::_sendZedezarRequest(const QString& targetId) {
    QCborMap request = messageOfType(QStringLiteral("zedezar.request"));
    request.insert(QStringLiteral("targetId"), targetId);
    _signaling->send(request);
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
