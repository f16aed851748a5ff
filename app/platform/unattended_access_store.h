// Where the unattended-access switch and password are kept. The texts are stored as given; what
// they mean is decided by UnattendedAccessService.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace norvu {

class UnattendedAccessStore {
  public:
    virtual ~UnattendedAccessStore() = default;

    virtual QCoro::Task<std::optional<QString>> readEnabled() = 0;
    virtual QCoro::Task<std::optional<QString>> readPassword() = 0;
    virtual QCoro::Task<void> writeEnabled(QString value) = 0;
    virtual QCoro::Task<void> writePassword(QString password) = 0;
    // Removes the switch first and then the password, so that a failure halfway leaves the
    // feature off.
    virtual QCoro::Task<void> clear() = 0;
};

}  // namespace norvu
