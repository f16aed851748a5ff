// The main window's only screen. It owns the window's session (in the host role) and the
// presenter of the main window's flows, lays out every field of the screen, and rebuilds its
// panels from them on every change. Remote devices are never viewed here: each opens in a viewer
// window process of its own.
#pragma once

#include "base/clock.h"
#include "models/address_book_entry.h"
#include "presenters/home_presenter.h"
#include "presenters/home_view.h"
#include "presenters/session_presenter.h"
#include "services/address_book_service.h"
#include "services/viewer_window_launcher.h"
#include "services/window_control_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QLineEdit;
class QStackedWidget;

namespace norvu {

class BrokerCard;
class Header;
class IncomingApproval;
class MessageBar;
class RemoteViewer;
class SharingPanel;
class StatusBanner;
class ThisDeviceCard;
class ZedezarCard;

// What the home screen is built from; tests replace any of it.
struct HomeScreenDependencies {
    std::function<std::shared_ptr<SessionPresenter>()> createSession;
    std::shared_ptr<AddressBookService> addressBook;
    ViewerWindowLauncher viewerLauncher;
    Clock* clock = &Clock::system();
};

class HomeScreen : public QWidget, private HomeView {
    Q_OBJECT

  public:
    // The side-by-side layout of the two cards needs at least this width.
    static constexpr int sideBySideWidth = 760;
    static constexpr int maxContentWidth = 1060;

    HomeScreen(HomeScreenDependencies dependencies, WindowControlService windowControl,
               QWidget* parent = nullptr);
    ~HomeScreen() override;
    HomeScreen(const HomeScreen&) = delete;
    HomeScreen& operator=(const HomeScreen&) = delete;

    const SessionPresenter& session() const { return *_session; }
    MessageBar& messageBar() const { return *_messageBar; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The screen the home flows show.
    QString remoteId() const override;
    void setRemoteId(const QString& text) override;
    QString remotePassword() const override;
    void setRemotePassword(const QString& text) override;
    void focusRemotePassword() override;
    void showMessage(const QString& text) override;
    void queueMessage(const QString& text, std::chrono::milliseconds duration) override;
    void refresh() override { _rebuild(); }
    QCoro::Task<std::optional<bool>> confirm(QString title, QString body, QString cancelLabel,
                                             QString confirmLabel) override;
    QCoro::Task<std::optional<QString>> askForDeviceName(QString confirmLabel, QString deviceId,
                                                         QString initialName,
                                                         QString title) override;
    QCoro::Task<std::optional<bool>> askToSavePassword(QString deviceName, bool updating) override;
    QCoro::Task<std::optional<UnattendedAccessSettings>> askForUnattendedAccess(
        UnattendedAccessQuestion question) override;

    void _rebuild();
    void _showSharing(const std::optional<QString>& viewer);
    void _arrangeCards();
    void _syncBrokerField();
    void _copy(const QString& value, const QString& label);
    static void _setFieldText(QLineEdit* field, const QString& text);

    std::shared_ptr<SessionPresenter> _session;
    HomePresenter _presenter;

    Header* _header;
    IncomingApproval* _incomingApproval;
    SharingPanel* _sharingPanel;
    StatusBanner* _statusBanner;
    ThisDeviceCard* _thisDeviceCard;
    ZedezarCard* _zedezarCard;
    BrokerCard* _brokerCard;
    QBoxLayout* _cards;
    QWidget* _content;
    QWidget* _scrollViewport;
    QStackedWidget* _pages;
    RemoteViewer* _viewer;
    MessageBar* _messageBar;
};

}  // namespace norvu
