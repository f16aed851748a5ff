#include "platform/linux/platform_hardware_identity_provider.h"

#include "base/failures.h"
#include "models/device_identity.h"

#include <QFile>
#include <QRegularExpression>

namespace norvu {
namespace {

// The trimmed start of a small system file; empty when it cannot be read.
QString readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// The documented form of a machine ID; "uninitialized" and the like are none.
bool isMachineId(const QString& text) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{32}")));
    return pattern.match(text).hasMatch();
}

}  // namespace

PlatformHardwareIdentityProvider::Sources PlatformHardwareIdentityProvider::systemSources() {
    return {QStringLiteral("/sys/class/dmi/id/product_serial"),
            {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")}};
}

PlatformHardwareIdentityProvider::PlatformHardwareIdentityProvider(Sources sources)
    : _sources(std::move(sources)) {}

QCoro::Task<HardwareIdentity> PlatformHardwareIdentityProvider::read() {
    // The DMI product serial is the value Windows reports as the BIOS serial, so a computer that
    // runs both systems keeps one ID. Only root may read it; other users get the machine ID.
    const QString serial = readSmallFile(_sources.firmwareSerialPath);
    if (isUsefulSerial(serial)) {
        co_return HardwareIdentity{QStringLiteral("bios-serial"), serial};
    }
    for (const QString& path : _sources.machineIdPaths) {
        const QString machineId = readSmallFile(path);
        if (isMachineId(machineId)) {
            co_return HardwareIdentity{QStringLiteral("linux-machine-id"), machineId};
        }
    }
    throw UnsupportedError(
        QStringLiteral("Norvu Zedezar could not identify this computer: it has "
                       "no readable firmware serial or machine ID."));
}

}  // namespace norvu
