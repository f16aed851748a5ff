#include "ui/home/home_screen.h"

#include "base/failure_text.h"
#include "base/run_detached.h"
#include "models/viewer_launch_request.h"
#include "ui/dialogs/confirm_dialog.h"
#include "ui/dialogs/device_name_dialog.h"
#include "ui/dialogs/save_password_dialog.h"
#include "ui/home/broker_card.h"
#include "ui/home/header.h"
#include "ui/home/incoming_approval.h"
#include "ui/home/status_banner.h"
#include "ui/home/this_device_card.h"
#include "ui/home/zedezar_card.h"
#include "ui/message_bar.h"
#include "ui/viewer/remote_viewer.h"
#include "views/click_on_enter.h"
#include "views/style_role.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>

#include <algorithm>

namespace norvu {

namespace {

using namespace std::chrono_literals;

constexpr auto messageDuration = 2s;
constexpr auto copiedDuration = 1s;
constexpr auto noSessionDuration = 4s;
constexpr int pageMargin = 24;

}  // namespace

HomeScreen::HomeScreen(HomeScreenDependencies dependencies, WindowControlService windowControl,
                       QWidget* parent)
    : QWidget(parent),
      _controller(dependencies.createController()),
      _addressBookService(std::move(dependencies.addressBook)),
      _viewerLauncher(std::move(dependencies.viewerLauncher)),
      _windowControl(windowControl),
      _header(new Header([this] { runDetached(_restoreCurrentSession()); })),
      _incomingApproval(
          new IncomingApproval([this] { runDetached(_controller->denyIncoming()); },
                               [this] { runDetached(_controller->approveIncoming()); })),
      _statusBanner(new StatusBanner),
      _thisDeviceCard(new ThisDeviceCard(
          *_controller, {.togglePassword =
                             [this] {
                                 _showDevicePassword = !_showDevicePassword;
                                 _rebuild();
                             },
                         .resetPassword = [this] { runDetached(_confirmPasswordReset()); },
                         .copy = [this](QString value, QString label) { _copy(value, label); }})),
      _zedezarCard(new ZedezarCard(
          *_controller,
          {.togglePassword =
               [this] {
                   _showRemotePassword = !_showRemotePassword;
                   _rebuild();
               },
           .save = [this] { runDetached(_saveRemoteDevice()); },
           .zedezar = [this](QString id,
                             QString password) { runDetached(_zedezarToRemote(id, password)); },
           .zedezarSaved =
               [this](AddressBookEntry entry) { runDetached(_zedezarToSavedDevice(entry)); },
           .rename = [this](AddressBookEntry entry) { runDetached(_renameSavedDevice(entry)); },
           .remove = [this](AddressBookEntry entry) { runDetached(_deleteSavedDevice(entry)); }})),
      _brokerCard(
          new BrokerCard([this](QString text) { runDetached(_controller->zedezarBroker(text)); })),
      _cards(new QBoxLayout(QBoxLayout::LeftToRight)),
      _content(new QWidget) {
    setObjectName(QStringLiteral("home-screen"));
    setStyleRole(this, "page");
    setAttribute(Qt::WA_StyledBackground);

    // Header and content share one centred column of at most maxContentWidth.
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(_incomingApproval);
    column->addWidget(_statusBanner);
    _cards->setSpacing(18);
    _cards->addWidget(_thisDeviceCard, 1);
    _cards->addWidget(_zedezarCard, 1);
    column->addLayout(_cards);
    column->addWidget(_brokerCard);
    column->addStretch(1);
    _content->setMaximumWidth(maxContentWidth);

    auto* page = new QWidget;
    setStyleRole(page, "page");
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(pageMargin, 8, pageMargin, 32);
    pageLayout->addWidget(_content);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("home-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    _scrollViewport = scroll->viewport();
    _scrollViewport->installEventFilter(this);

    _header->setMaximumWidth(maxContentWidth);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(24, 20, 24, 12);
    headerRow->addWidget(_header);
    auto* homePage = new QWidget;
    auto* homeLayout = new QVBoxLayout(homePage);
    homeLayout->setContentsMargins(0, 0, 0, 0);
    homeLayout->setSpacing(0);
    homeLayout->addLayout(headerRow);
    homeLayout->addWidget(scroll, 1);
    _messageBar = new MessageBar(this, *dependencies.clock);
    // Should this window's own controller ever view a remote screen, it fills the window.
    _viewer = new RemoteViewer(
        _controller, [this](const QString& text) { _showMessage(text); }, *dependencies.clock);
    _pages = new QStackedWidget;
    _pages->addWidget(homePage);
    _pages->addWidget(_viewer);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);
    _messageBar->raise();

    QLineEdit* serverField = _brokerCard->urlField();
    serverField->setText(_controller->brokerEndpoints().join(QLatin1Char(',')));
    serverField->installEventFilter(this);
    _brokerCard->applyButton()->installEventFilter(this);
    connect(_controller.get(), &RemoteSessionController::changed, this, [this] {
        _syncBrokerField();
        _rebuild();
    });
    clickOnEnter(this);
    _rebuild();
    // Most people come to type a remote device's ID.
    _zedezarCard->remoteIdField()->setFocus(Qt::OtherFocusReason);
    runDetached(_controller->initialize());
    runDetached(_loadAddressBook());
}

HomeScreen::~HomeScreen() {
    disconnect(_controller.get(), nullptr, this, nullptr);
    _brokerCard->urlField()->removeEventFilter(this);
    _brokerCard->applyButton()->removeEventFilter(this);
    runDetached(_controller->shutdown());
    _controller->dispose();
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == _brokerCard->urlField() || watched == _brokerCard->applyButton()) {
            _syncBrokerField();
        }
    } else if (event->type() == QEvent::Resize && watched == _scrollViewport) {
        _arrangeCards();
    }
    return QWidget::eventFilter(watched, event);
}

void HomeScreen::_rebuild() {
    const RemoteSessionController& controller = *_controller;
    if (_viewer->showWhileViewing(*_pages)) {
        return;
    }
    _pages->setCurrentIndex(0);
    _header->setStage(controller.stage());
    if (const auto incoming = controller.incoming()) {
        _incomingApproval->setRequest(*incoming);
    }
    _incomingApproval->setVisible(controller.shouldShowIncomingApproval());
    _statusBanner->setStatus(controller.status(), controller.statusIsError());
    _thisDeviceCard->refresh(_showDevicePassword);
    _zedezarCard->refresh(_showRemotePassword, _addressBookEntries, _loadingAddressBook,
                          _addressBookError);
    _brokerCard->setServerUrl(controller.serverUrl());
}

void HomeScreen::_arrangeCards() {
    // The content's own width lags behind the viewport's during a resize, so it is worked out.
    const int available = _scrollViewport->width() - 2 * pageMargin;
    const bool sideBySide = qMin(available, maxContentWidth) >= sideBySideWidth;
    _cards->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void HomeScreen::_syncBrokerField() {
    QLineEdit* field = _brokerCard->urlField();
    // The edit is kept while the focus is in the field or on its own "Zedezar" (tabbed to, to
    // apply it), as the window sees it: switching to another application, or a menu opening,
    // leaves the window's focus where it was.
    const QWidget* focus = window()->focusWidget();
    if (focus == field || focus == _brokerCard->applyButton()) {
        return;
    }
    const QString joined = _controller->brokerEndpoints().join(QLatin1Char(','));
    if (field->text() != joined) {
        _setFieldText(field, joined);
    }
}

QCoro::Task<void> HomeScreen::_zedezarToRemote(QString remoteId, QString password) {
    const QString displayName = remoteId.trimmed().toUpper();
    co_await _startRemoteZedezarion(displayName, password, remoteId, false);
}

QCoro::Task<void> HomeScreen::_startRemoteZedezarion(QString displayName, QString password,
                                                     QString deviceIdText, bool savedCredential) {
    QPointer<HomeScreen> alive(this);
    QString deviceId;
    try {
        deviceId = AddressBookService::normalizeDeviceId(deviceIdText);
    } catch (...) {
        _showMessage(_errorText(std::current_exception()));
        co_return;
    }
    if (password.isEmpty()) {
        _zedezarCard->passwordField()->setFocus(Qt::OtherFocusReason);
        _showMessage(QStringLiteral("Enter the remote device password."));
        co_return;
    }
    // The viewer window would refuse it; saying so here keeps the user in this window.
    if (password.size() > ViewerLaunchRequest::maxPasswordLength) {
        _showMessage(QStringLiteral("Passwords must be 512 characters or fewer."));
        co_return;
    }
    if (const auto& identity = _controller->identity();
        identity && identity->deviceId() == deviceId) {
        _showMessage(QStringLiteral("Choose a different device."));
        co_return;
    }
    if (_controller->stage() != SessionStage::available) {
        _showMessage(QStringLiteral("The connection broker is not ready yet."));
        co_return;
    }
    std::exception_ptr failure;
    try {
        // A name the viewer window would refuse (a typed ID padded with blanks) gives way to the
        // ID itself.
        const QString trimmedName = displayName.trimmed();
        const bool usableName =
            !trimmedName.isEmpty() && trimmedName.size() <= ViewerLaunchRequest::maxNameLength;
        QStringList standby = _controller->brokerEndpoints();
        standby.removeFirst();
        const ViewerLaunchRequest request(
            deviceId, usableName ? trimmedName : deviceId, _controller->serverUrl(), standby,
            savedCredential, savedCredential ? std::nullopt : std::optional<QString>(password));
        const ViewerWindowLauncher launcher = _viewerLauncher;
        co_await launcher.launch(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        _showMessage(QStringLiteral("Could not open the remote window. ") + _errorText(failure));
    } else {
        _showMessage(QStringLiteral("Opening ") + displayName +
                     QStringLiteral(" in a separate remote window."));
    }
}

QCoro::Task<void> HomeScreen::_zedezarToSavedDevice(AddressBookEntry entry) {
    QPointer<HomeScreen> alive(this);
    QLineEdit* remoteId = _zedezarCard->remoteIdField();
    _setFieldText(remoteId, entry.deviceId());
    std::optional<QString> stored;
    std::exception_ptr failure;
    try {
        const auto service = _addressBookService;
        stored = co_await service->readPassword(entry.deviceId());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    QLineEdit* password = _zedezarCard->passwordField();
    if (failure) {
        password->setFocus(Qt::OtherFocusReason);
        _showMessage(QStringLiteral("Could not read the saved password. ") + _errorText(failure));
        co_return;
    }
    if (remoteId->text() != entry.deviceId()) {
        co_return;
    }
    if (stored) {
        _setFieldText(password, *stored);
    }
    if (password->text().isEmpty()) {
        password->setFocus(Qt::OtherFocusReason);
        _showMessage(QStringLiteral("Enter ") + entry.name() +
                     QStringLiteral("'s password and press Enter to connect."));
        co_return;
    }
    if (_controller->stage() != SessionStage::available) {
        _showMessage(QStringLiteral("The connection broker is not ready yet."));
        co_return;
    }
    const QString typed = password->text();
    co_await _startRemoteZedezarion(entry.name(), typed, entry.deviceId(), stored.has_value());
}

QCoro::Task<void> HomeScreen::_confirmPasswordReset() {
    QPointer<HomeScreen> alive(this);
    const std::optional<bool> confirmed = co_await askToConfirm(
        this, QStringLiteral("Generate a new password?"),
        QStringLiteral("The current password will stop working immediately. The device ID will "
                       "stay the same."),
        QStringLiteral("Cancel"), QStringLiteral("Generate"));
    if (!alive || confirmed != true) {
        co_return;
    }
    const auto controller = _controller;
    co_await controller->rotatePassword();
    if (alive) {
        _showDevicePassword = true;
        _rebuild();
    }
}

QCoro::Task<void> HomeScreen::_restoreCurrentSession() {
    QPointer<HomeScreen> alive(this);
    const WindowControlService windowControl = _windowControl;
    const bool restored = co_await windowControl.activateCurrentViewer();
    if (!restored && alive) {
        _messageBar->showMessage(QStringLiteral("No remote session is currently open."),
                                 noSessionDuration, MessageBar::Placement::queue);
    }
}

void HomeScreen::_copy(const QString& value, const QString& label) {
    QGuiApplication::clipboard()->setText(value);
    _messageBar->showMessage(label + QStringLiteral(" copied"), copiedDuration,
                             MessageBar::Placement::queue);
}

QCoro::Task<void> HomeScreen::_loadAddressBook() {
    QPointer<HomeScreen> alive(this);
    QList<AddressBookEntry> entries;
    std::exception_ptr failure;
    try {
        const auto service = _addressBookService;
        entries = co_await service->load();
        std::stable_sort(entries.begin(), entries.end(),
                         [](const AddressBookEntry& a, const AddressBookEntry& b) {
                             return a.name().toLower() < b.name().toLower();
                         });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    _loadingAddressBook = false;
    if (failure) {
        _addressBookError = QStringLiteral("Could not load saved devices. ") + _errorText(failure);
    } else {
        _addressBookEntries = entries;
        _addressBookError.reset();
    }
    _rebuild();
}

QCoro::Task<void> HomeScreen::_saveRemoteDevice() {
    QPointer<HomeScreen> alive(this);
    QString deviceId;
    try {
        deviceId = AddressBookService::normalizeDeviceId(_zedezarCard->remoteIdField()->text());
    } catch (...) {
        _showMessage(_errorText(std::current_exception()));
        co_return;
    }
    const auto existing =
        std::find_if(_addressBookEntries.cbegin(), _addressBookEntries.cend(),
                     [&](const AddressBookEntry& entry) { return entry.deviceId() == deviceId; });
    const bool exists = existing != _addressBookEntries.cend();
    // Named first: GCC 12 mishandles temporaries of conditional expressions inside co_await.
    const QString initialName = exists ? existing->name() : QString();
    const QString title =
        exists ? QStringLiteral("Update saved device") : QStringLiteral("Save device");
    const std::optional<QString> name =
        co_await askForDeviceName(this, QStringLiteral("Save"), deviceId, initialName, title);
    if (!alive || !name) {
        co_return;
    }
    const QString password = _zedezarCard->passwordField()->text();
    bool storePassword = false;
    if (!password.isEmpty()) {
        const std::optional<bool> answer = co_await askToSaveRemotePassword(this, *name, exists);
        if (!alive || !answer) {
            co_return;
        }
        storePassword = *answer;
    }
    const SavedDevicesChange save = [deviceId, name = *name, password, storePassword](
                                        AddressBookService& service) -> QCoro::Task<QString> {
        const AddressBookEntry stored = co_await service.upsert(deviceId, name);
        if (storePassword) {
            co_await service.savePassword(stored.deviceId(), password);
        }
        co_return stored.name() +
            (storePassword ? QStringLiteral(" and its password were saved securely on this PC.")
                           : QStringLiteral(" saved to this PC."));
    };
    // The service stores the ID in the normal form it is given.
    const std::function<void()> showSaved = [this, deviceId] {
        _setFieldText(_zedezarCard->remoteIdField(), deviceId);
    };
    co_await _changeSavedDevices(save, showSaved);
}

QCoro::Task<void> HomeScreen::_renameSavedDevice(AddressBookEntry entry) {
    QPointer<HomeScreen> alive(this);
    const std::optional<QString> name =
        co_await askForDeviceName(this, QStringLiteral("Rename"), entry.deviceId(), entry.name(),
                                  QStringLiteral("Rename device"));
    if (!alive || !name) {
        co_return;
    }
    // Named first: GCC 12 destroys a temporary argument of co_await twice.
    const SavedDevicesChange rename =
        [id = entry.id(), name = *name](AddressBookService& service) -> QCoro::Task<QString> {
        const AddressBookEntry renamed = co_await service.rename(id, name);
        co_return QStringLiteral("Renamed to ") + renamed.name() + QStringLiteral(".");
    };
    const std::function<void()> nothingMore;
    co_await _changeSavedDevices(rename, nothingMore);
}

QCoro::Task<void> HomeScreen::_deleteSavedDevice(AddressBookEntry entry) {
    QPointer<HomeScreen> alive(this);
    const QString question = entry.name() + QStringLiteral(" (") + entry.deviceId() +
                             QStringLiteral(") will be removed from this PC.");
    const std::optional<bool> confirmed =
        co_await askToConfirm(this, QStringLiteral("Remove saved device?"), question,
                              QStringLiteral("Cancel"), QStringLiteral("Remove"));
    if (!alive || confirmed != true) {
        co_return;
    }
    const SavedDevicesChange remove = [entry](AddressBookService& service) -> QCoro::Task<QString> {
        co_await service.remove(entry.id());
        co_return entry.name() + QStringLiteral(" removed.");
    };
    const std::function<void()> nothingMore;
    co_await _changeSavedDevices(remove, nothingMore);
}

QCoro::Task<void> HomeScreen::_changeSavedDevices(SavedDevicesChange change,
                                                  std::function<void()> afterChange) {
    QPointer<HomeScreen> alive(this);
    QString confirmation;
    std::exception_ptr failure;
    try {
        const auto service = _addressBookService;
        confirmation = co_await change(*service);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        _showMessage(_errorText(failure));
        co_return;
    }
    if (afterChange) {
        afterChange();
    }
    co_await _loadAddressBook();
    if (alive) {
        _showMessage(confirmation);
    }
}

void HomeScreen::_showMessage(const QString& text) {
    _messageBar->showMessage(text, messageDuration, MessageBar::Placement::replace);
}

void HomeScreen::_setFieldText(QLineEdit* field, const QString& text) {
    field->setText(text);
    field->setCursorPosition(static_cast<int>(text.size()));
    field->deselect();
}

}  // namespace norvu
