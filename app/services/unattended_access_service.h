// Reads the unattended-access settings from the secure store, and switches the feature on and
// off. Malformed stored values never fail a load: they leave the feature off.
#pragma once

#include "models/unattended_access_settings.h"
#include "platform/unattended_access_store.h"

#include <memory>
#include <optional>

namespace norvu {

class UnattendedAccessService {
  public:
    static constexpr int minPasswordLength = 10;
    static constexpr int maxPasswordLength = 128;

    explicit UnattendedAccessService(std::shared_ptr<UnattendedAccessStore> store)
        : _store(std::move(store)) {}
    UnattendedAccessService(const UnattendedAccessService&) = delete;
    UnattendedAccessService& operator=(const UnattendedAccessService&) = delete;

    // What is wrong with a password the user chose, as a sentence to show them; none when it
    // can be stored.
    static std::optional<QString> passwordProblem(const QString& password);

    // Fails only when the store fails.
    QCoro::Task<UnattendedAccessSettings> load();
    // Stores the password, then the switch. Fails with ArgumentError for "password" when it is
    // not 10 to 128 characters long, before anything is written.
    QCoro::Task<void> enable(QString password);
    // Removes the switch and the password.
    QCoro::Task<void> disable();

  private:
    std::shared_ptr<UnattendedAccessStore> _store;
};

}  // namespace norvu
