/*
 * Keeps the switch and the password as two separate entries of one store. Reads and writes return
 * the store's task directly, while clear() is a coroutine because it chains two removals.
 */
#include "platform/secure_unattended_access_store.h"

namespace norvu {

QCoro::Task<std::optional<QString>> SecureUnattendedAccessStore::readEnabled() {
    return _store->read(QString::fromLatin1(enabledKey));
}

QCoro::Task<std::optional<QString>> SecureUnattendedAccessStore::readPassword() {
    return _store->read(QString::fromLatin1(passwordKey));
}

QCoro::Task<void> SecureUnattendedAccessStore::writeEnabled(QString value) {
    return _store->write(QString::fromLatin1(enabledKey), std::move(value));
}

QCoro::Task<void> SecureUnattendedAccessStore::writePassword(QString password) {
    return _store->write(QString::fromLatin1(passwordKey), std::move(password));
}

QCoro::Task<void> SecureUnattendedAccessStore::clear() {
    // The local copy keeps the store alive across both awaits, even if this object is destroyed
    // meanwhile.
    const std::shared_ptr<SecureStore> store = _store;
    co_await store->remove(QString::fromLatin1(enabledKey));
    co_await store->remove(QString::fromLatin1(passwordKey));
}

}  // namespace norvu
