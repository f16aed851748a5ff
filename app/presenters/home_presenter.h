// The main window's flows, below its screen: connecting to a device by its ID or from the saved
// devices, saving, renaming and removing saved devices, a new device password, unattended access,
// bringing the current remote session forward and the broker list. The screen lays out, binds and
// forwards; every decision and message is made here.
#pragma once

#include "models/address_book_entry.h"
#include "presenters/home_view.h"
#include "presenters/session_presenter.h"
#include "services/address_book_service.h"
#include "services/viewer_window_launcher.h"
#include "services/window_control_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace norvu {

class HomePresenter : public QObject {
    Q_OBJECT

  public:
    HomePresenter(std::shared_ptr<SessionPresenter> session,
                  std::shared_ptr<AddressBookService> addressBook,
                  ViewerWindowLauncher viewerLauncher, WindowControlService windowControl,
                  HomeView& view);
    HomePresenter(const HomePresenter&) = delete;
    HomePresenter& operator=(const HomePresenter&) = delete;

    // Each flow checks after every wait that the presenter still exists.
    QCoro::Task<void> connectToRemote(QString remoteId, QString password);
    QCoro::Task<void> connectToSavedDevice(AddressBookEntry entry);
    QCoro::Task<void> saveRemoteDevice();
    QCoro::Task<void> renameSavedDevice(AddressBookEntry entry);
    QCoro::Task<void> removeSavedDevice(AddressBookEntry entry);
    QCoro::Task<void> resetDevicePassword();
    // The unattended-access dialog, then its settings stored and put in force.
    QCoro::Task<void> editUnattendedAccess();
    QCoro::Task<void> showCurrentSession();
    QCoro::Task<void> loadAddressBook();
    QCoro::Task<void> applyBrokers(QString text);
    void toggleDevicePassword();
    void toggleRemotePassword();

    // The broker list as the field shows it.
    QString brokerText() const;
    const QList<AddressBookEntry>& savedDevices() const { return _entries; }
    bool loadingSavedDevices() const { return _loading; }
    const std::optional<QString>& savedDevicesError() const { return _loadError; }
    bool showsDevicePassword() const { return _showDevicePassword; }
    bool showsRemotePassword() const { return _showRemotePassword; }

  private:
    QCoro::Task<void> _launchViewer(QString displayName, QString password, QString deviceIdText,
                                    bool savedCredential);
    // One change of the saved devices, giving the confirmation to show; afterChange runs once it
    // succeeded, then the list is reloaded. A failure is shown instead.
    using SavedDevicesChange = std::function<QCoro::Task<QString>(AddressBookService&)>;
    QCoro::Task<void> _changeSavedDevices(SavedDevicesChange change,
                                          std::function<void()> afterChange);

    std::shared_ptr<RemoteSessionController> _controller;
    std::shared_ptr<AddressBookService> _addressBook;
    ViewerWindowLauncher _viewerLauncher;
    WindowControlService _windowControl;
    HomeView& _view;

    QList<AddressBookEntry> _entries;
    bool _loading = true;
    std::optional<QString> _loadError;
    bool _showDevicePassword = false;
    bool _showRemotePassword = false;
};

}  // namespace norvu
