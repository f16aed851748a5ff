// The unattended-access settings in the secure store, one key for the switch and one for the
// password.
#pragma once

#include "platform/secure_store.h"
#include "platform/unattended_access_store.h"

#include <memory>

namespace norvu {

class SecureUnattendedAccessStore : public UnattendedAccessStore {
  public:
    static constexpr char enabledKey[] = "unattended-access-enabled-v1";
    static constexpr char passwordKey[] = "unattended-access-password-v1";

    explicit SecureUnattendedAccessStore(std::shared_ptr<SecureStore> store)
        : _store(std::move(store)) {}

    QCoro::Task<std::optional<QString>> readEnabled() override;
    QCoro::Task<std::optional<QString>> readPassword() override;
    QCoro::Task<void> writeEnabled(QString value) override;
    QCoro::Task<void> writePassword(QString password) override;
    QCoro::Task<void> clear() override;

  private:
    std::shared_ptr<SecureStore> _store;
};

}  // namespace norvu
