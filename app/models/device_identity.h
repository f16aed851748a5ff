// This device's identity records, and which hardware serials can stand for a device.
#pragma once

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

// False for the placeholders firmware vendors leave in place of a serial number.
bool isUsefulSerial(const QString& serial);

}  // namespace norvu
