// Loads and renews this device's identity: the ID derived from its hardware identity, and the
// device password kept in the secure store. The ID must come out the same on every device that
// computes it, so its derivation is fixed to the bit.
#pragma once

#include "models/device_identity.h"
#include "platform/hardware_identity_provider.h"
#include "platform/secure_secret_store.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace norvu {

class DeviceIdentityService {
  public:
    // A uniform index in [0, bound) from a cryptographically secure generator.
    using RandomIndex = std::function<int(int bound)>;

    // The 57 symbols of device passwords: no I, O, l, 0 or 1, which readers confuse.
    static constexpr char passwordAlphabet[] =
        "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    static constexpr int passwordLength = 14;
    // A stored password shorter than this counts as none and is replaced.
    static constexpr int minStoredPasswordLength = 10;

    DeviceIdentityService(SecureSecretStore secrets,
                          std::shared_ptr<HardwareIdentityProvider> hardware, RandomIndex random);
    DeviceIdentityService(const DeviceIdentityService&) = delete;
    DeviceIdentityService& operator=(const DeviceIdentityService&) = delete;

    // Creates and stores a password on first use. Fails with the provider's UnsupportedError
    // or the store's failure.
    QCoro::Task<DeviceIdentity> load();
    // The identity with a new password, given only once that password is stored; on a failure
    // the old one stays in force.
    QCoro::Task<DeviceIdentity> rotatePassword(DeviceIdentity identity);

    // A new password of the device password's kind, for any password the user lets the
    // program choose.
    QString generatePassword() const;
    // The same from the secure generator, for a caller without a service.
    static QString randomPassword();

    static QString deviceIdFor(const HardwareIdentity& hardwareIdentity);

    // Five bits per symbol, most significant first; the last partial group is padded with zeros.
    static QString base32(const QByteArray& bytes);

  private:
    SecureSecretStore _secrets;
    std::shared_ptr<HardwareIdentityProvider> _hardware;
    RandomIndex _random;
};

}  // namespace norvu
