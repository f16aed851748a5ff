#include "presenters/viewer_presenter.h"

#include "base/failure_text.h"
#include "base/failures.h"
#include "base/run_detached.h"
#include "services/remote_session_controller.h"

#include <QPointer>

namespace norvu {

ViewerPresenter::ViewerPresenter(ViewerLaunchRequest request,
                                 std::shared_ptr<SessionPresenter> session,
                                 std::shared_ptr<AddressBookService> addressBook)
    : _request(std::move(request)),
      _session(std::move(session)),
      _controller(_session->controller()),
      _addressBook(std::move(addressBook)) {
    connect(_session.get(), &SessionPresenter::changed, this,
            &ViewerPresenter::_onControllerChanged);
}

ViewerPresenter::~ViewerPresenter() {
    disconnect(_session.get(), nullptr, this, nullptr);
}

QCoro::Task<void> ViewerPresenter::start() {
    // The presenter may be destroyed during the waits below, so the coroutine works on its own
    // copies and on shared pointers that keep the services alive.
    QPointer<ViewerPresenter> alive(this);
    const auto controller = _controller;
    const auto addressBook = _addressBook;
    const ViewerLaunchRequest request = _request;
    std::exception_ptr failure;
    std::optional<QString> password;
    try {
        // The stored password is read while the controller starts.
        std::optional<QCoro::Task<std::optional<QString>>> saved;
        if (request.useSavedCredential()) {
            saved.emplace(addressBook->readPassword(request.targetId()));
        } else {
            password = request.transientPassword();
        }
        co_await controller->initialize();
        if (saved) {
            password = co_await std::move(*saved);
        }
        if (saved && (!password || password->isEmpty())) {
            throw StateError(QStringLiteral("No saved password was found for ") +
                             request.targetName() + QStringLiteral("."));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        _startFailure = _errorText(failure);
        _mode = ViewerSessionMode::inactive;
        emit changed();
        co_return;
    }
    // An empty one is refused by the controller, with its own words.
    _password = password.value_or(QString());
    emit changed();
    _requestWhenReady();
}

void ViewerPresenter::_requestWhenReady() {
    // _requested is not cleared again, so a controller that returns to available after a session
    // or a broker reconnect gets no second request.
    if (!_password || _requestScheduled || _requested ||
        _controller->stage() != SessionStage::available) {
        return;
    }
    // Set before queueing, so that further notifications arriving before the event loop runs queue
    // no second call. With this as its context object, Qt drops the queued call if the presenter
    // is destroyed first.
    _requestScheduled = true;
    // After the current event, not inside the notification that made it possible.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (_requested) {
                return;
            }
            _requested = true;
            runDetached(_controller->requestZedezarion(_request.targetId(), *_password));
        },
        Qt::QueuedConnection);
}

void ViewerPresenter::_onControllerChanged() {
    const RemoteSessionController& controller = *_controller;
    const SessionStage stage = controller.stage();
    ViewerSessionMode mode = ViewerSessionMode::connecting;
    if (stage == SessionStage::viewing) {
        _sawViewing = true;
        // The request went on after all.
        _requestFailure.reset();
        mode = controller.canSendRemoteControl() ? ViewerSessionMode::interactive
                                                 : ViewerSessionMode::viewOnly;
    } else {
        // At rest with an error after the request: the request has failed, for good.
        const bool atRest = stage == SessionStage::available || stage == SessionStage::error;
        // The first failure is kept and later ones do not replace it. An error before any request,
        // such as a broker out of reach, is not recorded, since the controller may still recover
        // from it.
        if (!_requestFailure && atRest && controller.statusIsError() &&
            (_requested || _sawViewing)) {
            _requestFailure = controller.status();
        }
        // An unrecorded error makes the mode inactive only while the controller reports it. Once
        // the remote screen was seen, leaving the viewing stage counts as the end even without an
        // error.
        if (failureText() || _sawViewing) {
            mode = ViewerSessionMode::inactive;
        }
    }
    _mode = mode;
    _requestWhenReady();
    emit changed();
}

std::optional<QString> ViewerPresenter::failureText() const {
    if (_startFailure) {
        return _startFailure;
    }
    if (_requestFailure) {
        return _requestFailure;
    }
    if (_controller->statusIsError()) {
        return _controller->status();
    }
    return std::nullopt;
}

QCoro::Task<void> ViewerPresenter::close() {
    if (_closeRequested) {
        co_return;
    }
    // Set before the wait, so a second call returns at once, without waiting for the first to
    // finish.
    _closeRequested = true;
    emit changed();
    const auto controller = _controller;
    co_await controller->endSession();
}

}  // namespace norvu
