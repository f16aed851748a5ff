// Derives this device's ID from its hardware identity and makes device passwords. The ID must
// come out the same on every device that computes it, so its derivation is fixed to the bit.
#pragma once

#include "models/device_identity.h"

#include <QByteArray>
#include <QString>

namespace norvu {

class DeviceIdentityService {
  public:
    // The 32 symbols of device IDs: upper-case letters without I and O, digits 2 to 9.
    static constexpr char deviceIdAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // The 57 symbols of device passwords: no I, O, l, 0 or 1, which readers confuse.
    static constexpr char passwordAlphabet[] =
        "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    static constexpr int passwordLength = 14;

    static QString deviceIdFor(const HardwareIdentity& hardwareIdentity);

    // Five bits per symbol, most significant first; the last partial group is padded with zeros.
    static QString _base32(const QByteArray& bytes);
    // False for the placeholders firmware vendors leave in place of a serial number.
    static bool _isUsefulSerial(const QString& serial);
    static QString _generatePassword();
};

}  // namespace norvu
