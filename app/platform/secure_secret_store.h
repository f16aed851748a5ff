// The device password's place in the secure store.
#pragma once

#include "platform/secure_store.h"

#include <memory>

namespace norvu {

// Has no remove operation, so through this class a saved password can be replaced but not deleted.
class SecureSecretStore {
  public:
    // Must stay the same between releases, or read() no longer finds a password saved earlier.
    static constexpr char key[] = "device-password-v1";

    explicit SecureSecretStore(std::shared_ptr<SecureStore> store) : _store(std::move(store)) {}

    QCoro::Task<std::optional<QString>> read() { return _store->read(QString::fromLatin1(key)); }
    QCoro::Task<void> write(QString password) {
        return _store->write(QString::fromLatin1(key), std::move(password));
    }

  private:
    std::shared_ptr<SecureStore> _store;
};

}  // namespace norvu
