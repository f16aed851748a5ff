#include "presenters/session_presenter.h"

#include "base/failures.h"
#include "services/remote_session_controller.h"

#include <QPointer>

namespace norvu {

SessionPresenter::SessionPresenter(std::shared_ptr<RemoteSessionController> controller)
    : _controller(std::move(controller)) {
    connect(_controller.get(), &RemoteSessionController::changed, this, &SessionPresenter::changed);
}

SessionPresenter::~SessionPresenter() {
    disconnect(_controller.get(), nullptr, this, nullptr);
}

QCoro::Task<void> SessionPresenter::start() {
    const auto controller = _controller;
    co_await controller->initialize();
}

QCoro::Task<void> SessionPresenter::close() {
    const auto controller = _controller;
    auto stopping = controller->shutdown();
    controller->dispose();
    co_await std::move(stopping);
}

QCoro::Task<void> SessionPresenter::endSession() {
    const auto controller = _controller;
    co_await controller->endSession();
}

QCoro::Task<void> SessionPresenter::approveIncoming() {
    const auto controller = _controller;
    co_await controller->approveIncoming();
}

QCoro::Task<void> SessionPresenter::denyIncoming() {
    const auto controller = _controller;
    co_await controller->denyIncoming();
}

std::shared_ptr<const IncomingZedezarion> SessionPresenter::requestToAnswer() const {
    const auto request = _controller->incoming();
    if (_controller->sharingWith() || !request || !request->authenticated()) {
        return nullptr;
    }
    return request;
}

QCoro::Task<void> SessionPresenter::answer(std::shared_ptr<const IncomingZedezarion> asked,
                                           bool approve) {
    const auto controller = _controller;
    if (!asked || controller->incoming() != asked) {
        co_return;
    }
    if (approve) {
        co_await controller->approveIncoming();
    } else {
        co_await controller->denyIncoming();
    }
}

QCoro::Task<void> SessionPresenter::sendTap(bool longPress, double x, double y) {
    const auto controller = _controller;
    co_await controller->sendRemoteTap(longPress, x, y);
}

QCoro::Task<void> SessionPresenter::sendSwipe(double x1, double y1, double x2, double y2,
                                              int durationMs) {
    const auto controller = _controller;
    co_await controller->sendRemoteSwipe(x1, y1, x2, y2, durationMs);
}

QCoro::Task<void> SessionPresenter::sendGlobalAction(QString action) {
    const auto controller = _controller;
    co_await controller->sendRemoteGlobalAction(action);
}

QCoro::Task<void> SessionPresenter::paste(std::optional<QString> clipboardText) {
    if (!canPaste()) {
        co_return;
    }
    QPointer<SessionPresenter> alive(this);
    _pasting = true;
    emit changed();
    const auto controller = _controller;
    QString message;
    if (!clipboardText) {
        message = QStringLiteral("Could not read text from the PC clipboard.");
    } else if (clipboardText->isEmpty()) {
        message = QStringLiteral("The PC clipboard does not contain text.");
    } else if (!controller->canPasteRemoteClipboard()) {
        message = QStringLiteral("The remote session is no longer interactive.");
    } else {
        bool pasted = false;
        try {
            pasted = co_await controller->sendRemoteClipboardText(*clipboardText);
        } catch (const ArgumentError&) {
            message = QStringLiteral(
                "The clipboard text is too large or contains unsupported characters.");
        } catch (...) {
            pasted = false;
        }
        if (message.isEmpty()) {
            message = pasted ? QStringLiteral("Pasted the PC clipboard into the remote field.")
                             : QStringLiteral(
                                   "Could not paste. Select an editable field on the remote "
                                   "device and try again.");
        }
    }
    if (!alive) {
        co_return;
    }
    _pasting = false;
    emit changed();
    emit this->message(message);
}

SessionStage SessionPresenter::stage() const {
    return _controller->stage();
}

const QString& SessionPresenter::status() const {
    return _controller->status();
}

bool SessionPresenter::statusIsError() const {
    return _controller->statusIsError();
}

const std::optional<DeviceIdentity>& SessionPresenter::identity() const {
    return _controller->identity();
}

std::shared_ptr<const IncomingZedezarion> SessionPresenter::incoming() const {
    return _controller->incoming();
}

bool SessionPresenter::shouldShowIncomingApproval() const {
    return _controller->shouldShowIncomingApproval();
}

std::optional<QString> SessionPresenter::sharingWith() const {
    return _controller->sharingWith();
}

const QString& SessionPresenter::serverUrl() const {
    return _controller->serverUrl();
}

QStringList SessionPresenter::brokerEndpoints() const {
    return _controller->brokerEndpoints();
}

bool SessionPresenter::canSendRemoteControl() const {
    return _controller->canSendRemoteControl();
}

bool SessionPresenter::canPaste() const {
    return _controller->canPasteRemoteClipboard() && !_pasting;
}

std::shared_ptr<VideoRenderer> SessionPresenter::remoteRenderer() const {
    return _controller->remoteRenderer();
}

}  // namespace norvu
