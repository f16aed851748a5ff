// The window of a viewer process: one remote device, reached with a controller of its own. It
// gets the password, asks for the connection exactly once, shows how the session goes (a status
// card, or the remote screen while viewing) and mirrors it in the window's title.
#pragma once

#include "base/clock.h"
#include "models/viewer_launch_request.h"
#include "services/address_book_service.h"
#include "services/remote_session_controller.h"
#include "services/window_control_service.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace norvu {

class MessageBar;
class RemoteViewer;
class Spinner;

// What a viewer window is built from; tests replace any of it.
struct ViewerSessionDependencies {
    // A viewer-only controller for these brokers, the preferred one first.
    std::function<std::shared_ptr<RemoteSessionController>(QStringList brokerUrls)>
        createController;
    std::shared_ptr<AddressBookService> addressBook;
    // Ends the application once the session is closed.
    std::function<void()> closeApplication;
    Clock* clock = &Clock::system();
};

class ViewerSessionWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int maxCardWidth = 560;

    ViewerSessionWindow(ViewerLaunchRequest request, WindowControlService windowControl,
                        ViewerSessionDependencies dependencies, QWidget* parent = nullptr);
    ~ViewerSessionWindow() override;
    ViewerSessionWindow(const ViewerSessionWindow&) = delete;
    ViewerSessionWindow& operator=(const ViewerSessionWindow&) = delete;

    const ViewerLaunchRequest& request() const { return _request; }
    const RemoteSessionController& controller() const { return *_controller; }
    MessageBar& messageBar() const { return *_messageBar; }

  private:
    QCoro::Task<void> _initialize();
    void _scheduleZedezarionIfReady();
    void _onControllerChanged();
    void _setViewerTitleMode(ViewerSessionMode mode);
    // What the card shows as the failure: a start-up failure, else the one that ended the
    // request, else the controller's error of the moment.
    std::optional<QString> _failureText() const;
    QCoro::Task<void> _closeWindow();
    void _rebuild();

    const ViewerLaunchRequest _request;
    const WindowControlService _windowControl;
    std::shared_ptr<AddressBookService> _addressBook;
    std::function<void()> _closeApplication;
    std::shared_ptr<RemoteSessionController> _controller;

    std::optional<QString> _password;
    std::optional<QString> _errorMessage;
    bool _credentialReady = false;
    bool _connectionScheduled = false;
    bool _connectionRequested = false;
    bool _sawViewing = false;
    // The controller's error when it came back to rest after the request: kept, so that a broker
    // reconnect clearing the controller's status never turns a failed window into a waiting one.
    std::optional<QString> _requestFailure;
    bool _closeRequested = false;
    std::optional<ViewerSessionMode> _titleMode;

    QStackedWidget* _pages;
    Spinner* _spinner;
    QLabel* _icon;
    QLabel* _title;
    QLabel* _body;
    QPushButton* _close;
    RemoteViewer* _viewer;
    MessageBar* _messageBar;
};

}  // namespace norvu
