#include "presenters/home_presenter.h"

#include "base/failure_text.h"
#include "models/viewer_launch_request.h"
#include "services/outbound_request.h"
#include "services/remote_session_controller.h"

#include <QPointer>

#include <algorithm>

namespace norvu {

namespace {

using namespace std::chrono_literals;

constexpr auto noSessionDuration = 4s;

std::optional<QString> unattendedAccessProblem(const UnattendedAccessSettings& settings) {
    if (!settings.enabled()) {
        return std::nullopt;
    }
    return UnattendedAccessService::passwordProblem(settings.password().value_or(QString()));
}

}  // namespace

HomePresenter::HomePresenter(std::shared_ptr<SessionPresenter> session,
                             std::shared_ptr<AddressBookService> addressBook,
                             ViewerWindowLauncher viewerLauncher,
                             WindowControlService windowControl, HomeView& view)
    : _controller(session->controller()),
      _addressBook(std::move(addressBook)),
      _viewerLauncher(std::move(viewerLauncher)),
      _windowControl(windowControl),
      _view(view) {}

QString HomePresenter::brokerText() const {
    return _controller->brokerEndpoints().join(QLatin1Char(','));
}

void HomePresenter::toggleDevicePassword() {
    _showDevicePassword = !_showDevicePassword;
    _view.refresh();
}

void HomePresenter::toggleRemotePassword() {
    _showRemotePassword = !_showRemotePassword;
    _view.refresh();
}

QCoro::Task<void> HomePresenter::applyBrokers(QString text) {
    // The local copy of the shared pointer keeps the controller alive during the wait even if the
    // presenter is destroyed. No member is touched afterwards, so no guard is needed, and an
    // exception goes to whoever awaits this task.
    const auto controller = _controller;
    co_await controller->zedezarBroker(text);
}

QCoro::Task<void> HomePresenter::connectToRemote(QString remoteId, QString password) {
    // Used for display only: " ab12 " becomes "AB12". The text as typed goes along separately and
    // is normalised in _launchViewer.
    const QString displayName = remoteId.trimmed().toUpper();
    co_await _launchViewer(displayName, password, remoteId, false);
}

QCoro::Task<void> HomePresenter::_launchViewer(QString displayName, QString password,
                                               QString deviceIdText, bool savedCredential) {
    QPointer<HomePresenter> alive(this);
    QString deviceId;
    try {
        // Throws for an ID it rejects. Nothing has been awaited yet in this coroutine, so the
        // handler can use the view without testing the guard.
        deviceId = AddressBookService::normalizeDeviceId(deviceIdText);
    } catch (...) {
        _view.showMessage(_errorText(std::current_exception()));
        co_return;
    }
    // The viewer window would refuse it; saying so here keeps the user in this window.
    if (password.size() > ViewerLaunchRequest::maxPasswordLength) {
        // The number is written out in this text and does not follow maxPasswordLength, so the two
        // have to change together. A password of exactly the maximum length passes.
        _view.showMessage(QStringLiteral("Passwords must be 512 characters or fewer."));
        co_return;
    }
    if (const std::optional<QString> problem =
            outboundRequestProblem(deviceId, password, _controller->identity())) {
        if (password.isEmpty()) {
            _view.focusRemotePassword();
        }
        _view.showMessage(*problem);
        co_return;
    }
    // Tested after the input checks, so a mistake in the ID or password is reported even while the
    // broker is not ready.
    if (_controller->stage() != SessionStage::available) {
        _view.showMessage(QStringLiteral("The connection broker is not ready yet."));
        co_return;
    }
    // Filled in the handler and shown only after the guard has been tested, because the presenter
    // may have been destroyed during the launch.
    std::exception_ptr failure;
    try {
        // A name the viewer window would refuse (a typed ID padded with blanks) gives way to the
        // ID itself.
        const QString trimmedName = displayName.trimmed();
        // The length is measured after trimming, and a name of exactly maxNameLength is still
        // used. A blank or longer one is replaced by the device ID in the request.
        const bool usableName =
            !trimmedName.isEmpty() && trimmedName.size() <= ViewerLaunchRequest::maxNameLength;
        // The request takes serverUrl() on its own and the endpoints after the first as standby:
        // from a, b, c the standby list is b, c. removeFirst needs at least one entry in the list.
        QStringList standby = _controller->brokerEndpoints();
        standby.removeFirst();
        // With a saved credential the request carries only the flag and no password; otherwise it
        // carries the typed password. It is built inside the try, so a refusal by the constructor
        // is shown like a failed launch.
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
        _view.showMessage(QStringLiteral("Could not open the remote window. ") +
                          _errorText(failure));
    } else {
        _view.showMessage(QStringLiteral("Opening ") + displayName +
                          QStringLiteral(" in a separate remote window."));
    }
}

QCoro::Task<void> HomePresenter::connectToSavedDevice(AddressBookEntry entry) {
    QPointer<HomePresenter> alive(this);
    // Set before the wait so that the field can be compared with the entry afterwards; a
    // difference then means that it was edited while the password was being read.
    _view.setRemoteId(entry.deviceId());
    std::optional<QString> stored;
    std::exception_ptr failure;
    try {
        const auto service = _addressBook;
        stored = co_await service->readPassword(entry.deviceId());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        _view.focusRemotePassword();
        _view.showMessage(QStringLiteral("Could not read the saved password. ") +
                          _errorText(failure));
        co_return;
    }
    // Another ID typed meanwhile: the user has moved on.
    if (_view.remoteId() != entry.deviceId()) {
        co_return;
    }
    // Without a stored password the field is left alone, so one typed beforehand is picked up by
    // the read below.
    if (stored) {
        _view.setRemotePassword(*stored);
    }
    const QString password = _view.remotePassword();
    if (password.isEmpty()) {
        _view.focusRemotePassword();
        _view.showMessage(QStringLiteral("Enter ") + entry.name() +
                          QStringLiteral("'s password and press Enter to connect."));
        co_return;
    }
    // _launchViewer tests this too, but only after its own validation. Testing here first reports
    // an unready broker before any problem with the ID or password.
    if (_controller->stage() != SessionStage::available) {
        _view.showMessage(QStringLiteral("The connection broker is not ready yet."));
        co_return;
    }
    co_await _launchViewer(entry.name(), password, entry.deviceId(), stored.has_value());
}

QCoro::Task<void> HomePresenter::resetDevicePassword() {
    QPointer<HomePresenter> alive(this);
    const std::optional<bool> confirmed = co_await _view.confirm(
        QStringLiteral("Generate a new password?"),
        QStringLiteral("The current password will stop working immediately. The device ID will "
                       "stay the same."),
        QStringLiteral("Cancel"), QStringLiteral("Generate"));
    // Comparing the optional with true treats a dialog without an answer like a refusal; both
    // leave the password unchanged.
    if (!alive || confirmed != true) {
        co_return;
    }
    const auto controller = _controller;
    co_await controller->rotatePassword();
    if (alive) {
        // Reached only when the rotation succeeded, so the new password is revealed at once; an
        // exception leaves the flag as it was.
        _showDevicePassword = true;
        _view.refresh();
    }
}

QCoro::Task<void> HomePresenter::editUnattendedAccess() {
    QPointer<HomePresenter> alive(this);
    const auto controller = _controller;
    const UnattendedAccessQuestion question{
        controller->unattendedAccess(), unattendedAccessProblem,
        [controller] { return controller->generatePassword(); }};
    const std::optional<UnattendedAccessSettings> chosen =
        co_await _view.askForUnattendedAccess(question);
    if (!alive || !chosen) {
        co_return;
    }
    if (const std::optional<QString> problem = unattendedAccessProblem(*chosen)) {
        _view.showMessage(*problem);
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await controller->applyUnattendedAccess(*chosen);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        _view.showMessage(QStringLiteral("Could not save unattended access. ") +
                          _errorText(failure));
    } else if (chosen->enabled()) {
        _view.showMessage(
            QStringLiteral("Unattended access saved. New requests may use your "
                           "permanent password."));
    } else {
        _view.showMessage(
            QStringLiteral("Unattended access switched off. The permanent password "
                           "was removed."));
    }
}

QCoro::Task<void> HomePresenter::showCurrentSession() {
    QPointer<HomePresenter> alive(this);
    const WindowControlService windowControl = _windowControl;
    const bool restored = co_await windowControl.activateCurrentViewer();
    if (!restored && alive) {
        _view.queueMessage(QStringLiteral("No remote session is currently open."),
                           noSessionDuration);
    }
}

QCoro::Task<void> HomePresenter::loadAddressBook() {
    QPointer<HomePresenter> alive(this);
    QList<AddressBookEntry> entries;
    std::exception_ptr failure;
    try {
        const auto service = _addressBook;
        entries = co_await service->load();
        // Compares lower-case names, so "alpha" comes before "Beta", which a plain comparison
        // would reverse. Names that differ only in case keep the order the service gave.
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
    // Starts out true and is never set again, so reloading after a change does not return to the
    // loading state.
    _loading = false;
    if (failure) {
        // _entries is left untouched, so the devices from the last successful load remain
        // available beside the error.
        _loadError = QStringLiteral("Could not load saved devices. ") + _errorText(failure);
    } else {
        _entries = entries;
        _loadError.reset();
    }
    _view.refresh();
}

QCoro::Task<void> HomePresenter::saveRemoteDevice() {
    QPointer<HomePresenter> alive(this);
    QString deviceId;
    try {
        deviceId = AddressBookService::normalizeDeviceId(_view.remoteId());
    } catch (...) {
        _view.showMessage(_errorText(std::current_exception()));
        co_return;
    }
    // The iterator is used only before the first wait, since a reload during a dialog replaces
    // _entries. What is needed later is copied into exists and initialName.
    const auto existing =
        std::find_if(_entries.cbegin(), _entries.cend(),
                     [&](const AddressBookEntry& entry) { return entry.deviceId() == deviceId; });
    const bool exists = existing != _entries.cend();
    // Named first: GCC 12 mishandles temporaries of conditional expressions inside co_await.
    const QString initialName = exists ? existing->name() : QString();
    const QString title =
        exists ? QStringLiteral("Update saved device") : QStringLiteral("Save device");
    const std::optional<QString> name =
        co_await _view.askForDeviceName(QStringLiteral("Save"), deviceId, initialName, title);
    if (!alive || !name) {
        co_return;
    }
    const QString password = _view.remotePassword();
    bool storePassword = false;
    if (!password.isEmpty()) {
        // No answer abandons the whole save, whereas a "no" still saves the device, without its
        // password. An empty password field skips the question.
        const std::optional<bool> answer = co_await _view.askToSavePassword(*name, exists);
        if (!alive || !answer) {
            co_return;
        }
        storePassword = *answer;
    }
    // A coroutine lambda reads its captures from the closure, not from its own frame, so the
    // closure must live until the task ends. _changeSavedDevices ensures this by holding the
    // change as a by-value parameter across the wait.
    const SavedDevicesChange save = [deviceId, name = *name, password, storePassword](
                                        AddressBookService& service) -> QCoro::Task<QString> {
        // The entry comes first because the password is filed under the ID that upsert returns.
        const AddressBookEntry stored = co_await service.upsert(deviceId, name);
        if (storePassword) {
            co_await service.savePassword(stored.deviceId(), password);
        }
        co_return stored.name() +
            (storePassword ? QStringLiteral(" and its password were saved securely on this PC.")
                           : QStringLiteral(" saved to this PC."));
    };
    // The service stores the ID in the normal form it is given.
    const std::function<void()> showSaved = [this, deviceId] { _view.setRemoteId(deviceId); };
    co_await _changeSavedDevices(save, showSaved);
}

QCoro::Task<void> HomePresenter::renameSavedDevice(AddressBookEntry entry) {
    QPointer<HomePresenter> alive(this);
    const std::optional<QString> name = co_await _view.askForDeviceName(
        QStringLiteral("Rename"), entry.deviceId(), entry.name(), QStringLiteral("Rename device"));
    if (!alive || !name) {
        co_return;
    }
    // Named first: GCC 12 destroys a temporary argument of co_await twice.
    const SavedDevicesChange rename =
        [id = entry.id(), name = *name](AddressBookService& service) -> QCoro::Task<QString> {
        const AddressBookEntry renamed = co_await service.rename(id, name);
        co_return QStringLiteral("Renamed to ") + renamed.name() + QStringLiteral(".");
    };
    // An empty function tests false in _changeSavedDevices, which then goes straight to the
    // reload.
    const std::function<void()> nothingMore;
    co_await _changeSavedDevices(rename, nothingMore);
}

QCoro::Task<void> HomePresenter::removeSavedDevice(AddressBookEntry entry) {
    QPointer<HomePresenter> alive(this);
    const QString question = entry.name() + QStringLiteral(" (") + entry.deviceId() +
                             QStringLiteral(") will be removed from this PC.");
    const std::optional<bool> confirmed =
        co_await _view.confirm(QStringLiteral("Remove saved device?"), question,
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

QCoro::Task<void> HomePresenter::_changeSavedDevices(SavedDevicesChange change,
                                                     std::function<void()> afterChange) {
    QPointer<HomePresenter> alive(this);
    QString confirmation;
    std::exception_ptr failure;
    try {
        const auto service = _addressBook;
        confirmation = co_await change(*service);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    // A failed change ends here: afterChange does not run and the list is not reloaded.
    if (failure) {
        _view.showMessage(_errorText(failure));
        co_return;
    }
    // Runs after the guard test because the callback may capture the presenter, as the one from
    // saveRemoteDevice does.
    if (afterChange) {
        afterChange();
    }
    // loadAddressBook records its own failure in _loadError instead of throwing it, so the
    // confirmation of the completed change still appears when the reload fails. The reload is
    // another wait, hence the second guard test.
    co_await loadAddressBook();
    if (alive) {
        _view.showMessage(confirmation);
    }
}

}  // namespace norvu
