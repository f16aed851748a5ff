// Where the saved passwords of remote devices are kept, one per normalised device ID.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace norvu {

class AddressBookCredentialStore {
  public:
    virtual ~AddressBookCredentialStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString deviceId) = 0;
    virtual QCoro::Task<void> write(QString deviceId, QString password) = 0;
    // Removing a password that is not there succeeds.
    virtual QCoro::Task<void> remove(QString deviceId) = 0;
};

}  // namespace norvu
