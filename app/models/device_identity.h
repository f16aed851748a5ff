// This device's identity records, and the format every device ID has.
#pragma once

#include <QRegularExpression>
#include <QString>

namespace norvu {

// A hardware identifier as read, and where it came from.
struct HardwareIdentity {
    QString source;  // "bios-serial", "windows-machine-guid", or the Linux stand-in's label
    QString value;   // trimmed

    bool operator==(const HardwareIdentity&) const = default;
};

// The ID other devices know this one by, the password that admits viewers, and the source of
// the hardware identity the ID was derived from.
class DeviceIdentity {
  public:
    DeviceIdentity(QString deviceId, QString password, QString idSource)
        : _deviceId(std::move(deviceId)),
          _password(std::move(password)),
          _idSource(std::move(idSource)) {}

    const QString& deviceId() const { return _deviceId; }
    const QString& password() const { return _password; }
    const QString& idSource() const { return _idSource; }

    DeviceIdentity copyWith(QString password) const {
        return {_deviceId, std::move(password), _idSource};
    }

    bool operator==(const DeviceIdentity&) const = default;

  private:
    QString _deviceId;
    QString _password;
    QString _idSource;
};

// The strict device-ID format, NC-XXXXX-XXXXX-XXX over the 32 symbols without I, O, 0 and 1.
const QRegularExpression& _deviceIdPattern();

}  // namespace norvu
