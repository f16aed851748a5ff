#include "services/device_identity_service.h"

#include "base/device_id.h"
#include "base/secure_random.h"

#include <QCryptographicHash>

namespace norvu {
namespace {

// passwordLength symbols of the password alphabet, each drawn with random.
QString passwordFrom(const DeviceIdentityService::RandomIndex& random) {
    constexpr int alphabetSize = sizeof(DeviceIdentityService::passwordAlphabet) - 1;
    QString password;
    for (int i = 0; i < DeviceIdentityService::passwordLength; ++i) {
        password.append(QLatin1Char(DeviceIdentityService::passwordAlphabet[random(alphabetSize)]));
    }
    return password;
}

}  // namespace

DeviceIdentityService::DeviceIdentityService(SecureSecretStore secrets,
                                             std::shared_ptr<HardwareIdentityProvider> hardware,
                                             RandomIndex random)
    : _secrets(std::move(secrets)), _hardware(std::move(hardware)), _random(std::move(random)) {}

QCoro::Task<DeviceIdentity> DeviceIdentityService::load() {
    // Copies, so that nothing of the service is touched after a wait.
    SecureSecretStore secrets = _secrets;
    const std::shared_ptr<HardwareIdentityProvider> hardware = _hardware;
    const RandomIndex random = _random;

    const HardwareIdentity hardwareIdentity = co_await hardware->read();
    std::optional<QString> password = co_await secrets.read();
    if (!password || password->size() < minStoredPasswordLength) {
        password = passwordFrom(random);
        co_await secrets.write(*password);
    }
    co_return DeviceIdentity(deviceIdFor(hardwareIdentity), *password, hardwareIdentity.source);
}

QCoro::Task<DeviceIdentity> DeviceIdentityService::rotatePassword(DeviceIdentity identity) {
    SecureSecretStore secrets = _secrets;
    const QString password = generatePassword();
    co_await secrets.write(password);
    co_return identity.copyWith(password);
}

QString DeviceIdentityService::deviceIdFor(const HardwareIdentity& hardwareIdentity) {
    const QString normalized = hardwareIdentity.value.trimmed().toUpper();
    const QByteArray label = QStringLiteral("norvu-zedezar/device-id/v1|%1|%2")
                                 .arg(hardwareIdentity.source, normalized)
                                 .toUtf8();
    const QByteArray digest = QCryptographicHash::hash(label, QCryptographicHash::Sha256);
    return DeviceId::fromSymbols(base32(digest.first(8))).text();
}

QString DeviceIdentityService::base32(const QByteArray& bytes) {
    QString symbols;
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            symbols.append(QLatin1Char(DeviceId::alphabet[(buffer >> bits) & 0x1F]));
        }
    }
    if (bits > 0) {
        symbols.append(QLatin1Char(DeviceId::alphabet[(buffer << (5 - bits)) & 0x1F]));
    }
    return symbols;
}

QString DeviceIdentityService::generatePassword() const {
    return passwordFrom(_random);
}

QString DeviceIdentityService::randomPassword() {
    return passwordFrom(secureRandomIndex);
}

}  // namespace norvu
