// The session of the moment: its start from the user's request, the local user's answer, the
// commands of a viewer, its end, and the failures that end it.
#include "services/remote_session_controller.h"

#include "base/broker_protocol.h"
#include "base/device_id.h"
#include "base/failure_text.h"
#include "base/failures.h"

namespace norvu {

QCoro::Task<void> RemoteSessionController::requestZedezarion(QString targetId, QString password) {
    const auto self = shared_from_this();
    if (!_initialized) {
        throw StateError(QStringLiteral("The session controller has not been initialized."));
    }
    const QString target = targetId.trimmed().toUpper();
    if (!DeviceId::looseQueryPattern().match(target).hasMatch()) {
        _setError(QStringLiteral("The remote ID is not in the expected Norvu Zedezar format."));
        co_return;
    }
    if (const std::optional<QString> problem =
            outboundRequestProblem(target, password, _identity)) {
        _setError(*problem);
        co_return;
    }
    OutboundRequest request;
    request.start(target, password, _link->serverUrl());
    _startViewerSession(std::move(request));
    _show(SessionStage::connecting, QStringLiteral("Contacting ") + target + QStringLiteral("…"),
          false);
    _link->send(wire::request(target));
}

void RemoteSessionController::_startViewerSession(OutboundRequest request) {
    _dropSession();
    _session.hold(std::make_shared<ViewerSession>(_sessionContext(), std::move(request)));
}

void RemoteSessionController::_dropSession() {
    if (const std::shared_ptr<Session> previous = _session.take()) {
        [](std::shared_ptr<Session> session) -> QCoro::Task<void> {
            co_await session->release();
        }(previous);
    }
}

QCoro::Task<void> RemoteSessionController::approveIncoming() {
    const auto self = shared_from_this();
    if (const auto host = _session.host()) {
        co_await host->approve();
    }
}

QCoro::Task<void> RemoteSessionController::denyIncoming() {
    const auto self = shared_from_this();
    if (const auto host = _session.host()) {
        host->decline();
    }
    co_await _resetSession();
    _show(SessionStage::available, QStringLiteral("Ready for secure connections"), _statusIsError);
}

QCoro::Task<void> RemoteSessionController::sendRemoteTap(bool longPress, double x, double y) {
    const auto self = shared_from_this();
    if (const auto viewer = _session.viewer()) {
        co_await viewer->sendTap(longPress, x, y);
    }
}

QCoro::Task<void> RemoteSessionController::sendRemoteSwipe(double x1, double y1, double x2,
                                                           double y2, int durationMs) {
    const auto self = shared_from_this();
    if (const auto viewer = _session.viewer()) {
        co_await viewer->sendSwipe(x1, y1, x2, y2, durationMs);
    }
}

QCoro::Task<void> RemoteSessionController::sendRemoteGlobalAction(QString action) {
    const auto self = shared_from_this();
    if (const auto viewer = _session.viewer()) {
        co_await viewer->sendGlobalAction(action);
    }
}

QCoro::Task<bool> RemoteSessionController::sendRemoteClipboardText(QString text) {
    const auto self = shared_from_this();
    const auto viewer = _session.viewer();
    co_return viewer ? co_await viewer->sendPaste(text) : false;
}

void RemoteSessionController::connectionEnded(bool notifyRemote) {
    // Called from a signal handler, which cannot wait, so the ending runs detached.
    _runDetached(endSession(notifyRemote));
}

void RemoteSessionController::remoteStreamArrived(std::shared_ptr<MediaStream> stream) {
    if (_remoteRenderer) {
        _remoteRenderer->setSource(stream);
    }
    publish(SessionStage::viewing, QStringLiteral("Encrypted screen session active"));
}

QCoro::Task<void> RemoteSessionController::endSession(bool notifyRemote) {
    const auto self = shared_from_this();
    const std::shared_ptr<Session> session = _session.current();
    if (notifyRemote && session && session->sessionId() && _link->isOpen()) {
        session->send(wire::sessionEnd());
    }
    co_await _resetSession();
    if (_link->isRegistered()) {
        _show(SessionStage::available, QStringLiteral("Ready for secure connections"), false);
    } else {
        _show(SessionStage::offline, QStringLiteral("Broker disconnected"), _statusIsError);
    }
}

QCoro::Task<void> RemoteSessionController::_resetSession() {
    const auto self = shared_from_this();
    // A capture that still waits for the desktop's permission is not wanted any more: the
    // desktop's question goes with the session.
    if (_stage == SessionStage::preparingShare && _webRtc) {
        _webRtc->cancelDisplayMedia();
    }
    if (_remoteRenderer) {
        _remoteRenderer->setSource(nullptr);
    }
    // Let go before the first wait, so whatever runs meanwhile sees no session.
    if (const std::shared_ptr<Session> session = _session.take()) {
        co_await session->release();
    }
}

QCoro::Task<void> RemoteSessionController::_failSession(std::shared_ptr<Session> session,
                                                        std::exception_ptr failure) {
    const auto self = shared_from_this();
    // A failure of a session that has ended or changed since says nothing about the present one.
    if (_stopped() || session != _session.current()) {
        co_return;
    }
    if (session && session->sessionId()) {
        co_await endSession(true);
    }
    _setError(describeFailure(failure));
}

void RemoteSessionController::_runDetached(QCoro::Task<void> task) {
    [](std::shared_ptr<RemoteSessionController> self, std::shared_ptr<Session> session,
       QCoro::Task<void> task) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await self->_failSession(session, failure);
        }
    }(shared_from_this(), _session.current(), std::move(task));
}

}  // namespace norvu
