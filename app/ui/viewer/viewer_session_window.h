// The window of a viewer process: one remote device, reached with a session of its own through
// the viewer's flow. It shows how the session goes (a status card, or the remote screen while
// viewing) and mirrors it in the window's title.
#pragma once

#include "base/clock.h"
#include "models/viewer_launch_request.h"
#include "presenters/session_presenter.h"
#include "presenters/viewer_presenter.h"
#include "services/address_book_service.h"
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
    // A viewer-only session for these brokers, the preferred one first.
    std::function<std::shared_ptr<SessionPresenter>(QStringList brokerUrls)> createSession;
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

    const ViewerLaunchRequest& request() const { return _presenter.request(); }
    const SessionPresenter& session() const { return *_session; }
    MessageBar& messageBar() const { return *_messageBar; }

  private:
    void _onPresenterChanged();
    QCoro::Task<void> _closeWindow();
    void _rebuild();

    const WindowControlService _windowControl;
    std::function<void()> _closeApplication;
    std::shared_ptr<SessionPresenter> _session;
    ViewerPresenter _presenter;
    // The mode the title shows; set again only when it changes.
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
