// The flow of one viewer, whatever shows it (a viewer window, or norvu_cli view): it starts the
// viewer's controller, gets the password (the one handed over, or the saved one), asks for the
// connection exactly once when the broker is reached, and follows the session to its end. What
// it publishes is the viewer's mode, the failure to show and whether the remote screen was seen.
#pragma once

#include "models/session_state.h"
#include "models/viewer_launch_request.h"
#include "presenters/session_presenter.h"
#include "services/address_book_service.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace norvu {

class ViewerPresenter : public QObject {
    Q_OBJECT

  public:
    // addressBook is needed only when the request uses the saved credential.
    ViewerPresenter(ViewerLaunchRequest request, std::shared_ptr<SessionPresenter> session,
                    std::shared_ptr<AddressBookService> addressBook);
    ~ViewerPresenter() override;
    ViewerPresenter(const ViewerPresenter&) = delete;
    ViewerPresenter& operator=(const ViewerPresenter&) = delete;

    // Starts the controller and reads the password; a failure ends the flow with its text.
    QCoro::Task<void> start();
    // Ends the session; once only.
    QCoro::Task<void> close();

    const ViewerLaunchRequest& request() const { return _request; }
    const SessionPresenter& session() const { return *_session; }
    ViewerSessionMode mode() const { return _mode; }
    // A start-up failure, else the one that ended the request, else the session's error of
    // the moment.
    std::optional<QString> failureText() const;
    bool sawViewing() const { return _sawViewing; }
    bool closeRequested() const { return _closeRequested; }

  signals:
    // After every change of what the presenter publishes, and of the session's state.
    void changed();

  private:
    void _onControllerChanged();
    void _requestWhenReady();

    const ViewerLaunchRequest _request;
    std::shared_ptr<SessionPresenter> _session;
    std::shared_ptr<RemoteSessionController> _controller;
    std::shared_ptr<AddressBookService> _addressBook;

    std::optional<QString> _password;
    std::optional<QString> _startFailure;
    bool _requestScheduled = false;
    bool _requested = false;
    bool _sawViewing = false;
    // The controller's error when it came back to rest after the request: kept, so that a broker
    // reconnect clearing the controller's status never turns a failed viewer into a waiting one.
    std::optional<QString> _requestFailure;
    bool _closeRequested = false;
    ViewerSessionMode _mode = ViewerSessionMode::connecting;
};

}  // namespace norvu
