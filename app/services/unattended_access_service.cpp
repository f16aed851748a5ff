#include "services/unattended_access_service.h"

#include "base/failures.h"

namespace norvu {
namespace {

const QString enabledValue = QStringLiteral("true");

bool isValidPassword(const QString& password) {
    return !UnattendedAccessService::passwordProblem(password);
}

}  // namespace

std::optional<QString> UnattendedAccessService::passwordProblem(const QString& password) {
    if (password.size() < minPasswordLength) {
        return QStringLiteral("The password must be at least %1 characters long.")
            .arg(minPasswordLength);
    }
    if (password.size() > maxPasswordLength) {
        return QStringLiteral("The password must be at most %1 characters long.")
            .arg(maxPasswordLength);
    }
    return std::nullopt;
}

QCoro::Task<UnattendedAccessSettings> UnattendedAccessService::load() {
    // Held by the coroutine, so the service may go while a read is under way.
    const std::shared_ptr<UnattendedAccessStore> store = _store;
    const std::optional<QString> enabled = co_await store->readEnabled();
    std::optional<QString> password = co_await store->readPassword();
    if (password && !isValidPassword(*password)) {
        password.reset();
    }
    // Only the exact text "true" together with a valid password switches the feature on; with
    // "True" it stays off, yet the password is still returned.
    const bool switchedOn = enabled == enabledValue && password;
    co_return UnattendedAccessSettings(switchedOn, std::move(password));
}

QCoro::Task<void> UnattendedAccessService::enable(QString password) {
    if (!isValidPassword(password)) {
        throw ArgumentError(
            QStringLiteral("password"),
            QStringLiteral("Unattended-access passwords must be 10 to 128 characters long."));
    }
    const std::shared_ptr<UnattendedAccessStore> store = _store;
    // The password goes first: if this write throws, the switch is not written.
    co_await store->writePassword(std::move(password));
    co_await store->writeEnabled(enabledValue);
}

QCoro::Task<void> UnattendedAccessService::disable() {
    return _store->clear();
}

}  // namespace norvu
