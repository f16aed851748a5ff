// The saved passwords of remote devices in the secure store, each under a key of its own.
#pragma once

#include "platform/address_book_credential_store.h"
#include "platform/secure_store.h"

#include <memory>

namespace norvu {

// Keeps no queue or cache of its own: each operation turns the device id into a key and returns
// the store's task, so order and failures are those of the store.
class SecureAddressBookCredentialStore : public AddressBookCredentialStore {
  public:
    static constexpr char keyPrefix[] = "address-book-credential-v1:";

    explicit SecureAddressBookCredentialStore(std::shared_ptr<SecureStore> store)
        : _store(std::move(store)) {}

    QCoro::Task<std::optional<QString>> read(QString deviceId) override {
        return _store->read(keyFor(deviceId));
    }
    QCoro::Task<void> write(QString deviceId, QString password) override {
        return _store->write(keyFor(deviceId), std::move(password));
    }
    QCoro::Task<void> remove(QString deviceId) override { return _store->remove(keyFor(deviceId)); }

    // The id is appended unchanged: "pc1" is filed under "address-book-credential-v1:pc1".
    // Changing the prefix would leave passwords saved under the old keys unreachable.
    static QString keyFor(const QString& deviceId) {
        return QString::fromLatin1(keyPrefix) + deviceId;
    }

  private:
    std::shared_ptr<SecureStore> _store;
};

}  // namespace norvu
