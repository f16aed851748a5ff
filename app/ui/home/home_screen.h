// The main window's only screen. It owns the window's session controller (in the host role), the
// address book and every field of the screen, rebuilds its panels from them on every change, and
// carries out the main window's flows. Remote devices are never viewed here: each opens in a
// viewer window process of its own.
#pragma once

#include "base/clock.h"
#include "models/address_book_entry.h"
#include "services/address_book_service.h"
#include "services/remote_session_controller.h"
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
class StatusBanner;
class ThisDeviceCard;
class ZedezarCard;

// What the home screen is built from; tests replace any of it.
struct HomeScreenDependencies {
    std::function<std::shared_ptr<RemoteSessionController>()> createController;
    std::shared_ptr<AddressBookService> addressBook;
    ViewerWindowLauncher viewerLauncher;
    Clock* clock = &Clock::system();
};

class HomeScreen : public QWidget {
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

    const RemoteSessionController& controller() const { return *_controller; }
    MessageBar& messageBar() const { return *_messageBar; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void _rebuild();
    void _arrangeCards();
    void _syncBrokerField();

    // The flows. Each checks after every wait that the screen still exists.
    QCoro::Task<void> _zedezarToRemote(QString remoteId, QString password);
    QCoro::Task<void> _zedezarToSavedDevice(AddressBookEntry entry);
    QCoro::Task<void> _startRemoteZedezarion(QString displayName, QString password,
                                             QString deviceIdText, bool savedCredential);
    QCoro::Task<void> _confirmPasswordReset();
    QCoro::Task<void> _restoreCurrentSession();
    QCoro::Task<void> _loadAddressBook();
    QCoro::Task<void> _saveRemoteDevice();
    QCoro::Task<void> _renameSavedDevice(AddressBookEntry entry);
    QCoro::Task<void> _deleteSavedDevice(AddressBookEntry entry);
    // One change of the saved devices, giving the confirmation to show; afterChange runs on the
    // screen once it succeeded, then the list is reloaded. A failure is shown instead.
    using SavedDevicesChange = std::function<QCoro::Task<QString>(AddressBookService&)>;
    QCoro::Task<void> _changeSavedDevices(SavedDevicesChange change,
                                          std::function<void()> afterChange);
    void _copy(const QString& value, const QString& label);
    void _showMessage(const QString& text);
    static void _setFieldText(QLineEdit* field, const QString& text);

    std::shared_ptr<RemoteSessionController> _controller;
    std::shared_ptr<AddressBookService> _addressBookService;
    ViewerWindowLauncher _viewerLauncher;
    WindowControlService _windowControl;

    QList<AddressBookEntry> _addressBookEntries;
    bool _loadingAddressBook = true;
    std::optional<QString> _addressBookError;
    bool _showDevicePassword = false;
    bool _showRemotePassword = false;

    Header* _header;
    IncomingApproval* _incomingApproval;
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
