#include "platform/platform_hardware_identity_provider.h"

#include "base/failures.h"
#include "models/device_identity.h"
#include "platform/process_value.h"

#include <QFile>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <windows.h>

#include <string>
#endif

namespace norvu {
namespace {

UnsupportedError unsupportedPlatform() {
    return UnsupportedError(
        QStringLiteral("Norvu Zedezar currently supports Windows and Android."));
}

}  // namespace

#ifdef Q_OS_WIN

namespace {

// Never found through the search path or the current folder, where anyone could put one.
QString powerShellPath() {
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return QString::fromWCharArray(system, static_cast<qsizetype>(length)) +
           QStringLiteral("\\WindowsPowerShell\\v1.0\\powershell.exe");
}

// Windows PowerShell writes to a pipe in its console's output code page: this process's console,
// which it shares, or else a console of its own, which starts with the OEM code page.
QString fromConsoleCodePage(const QByteArray& output) {
    if (output.isEmpty()) {
        return {};
    }
    const UINT console = GetConsoleOutputCP();
    const UINT codePage = console != 0 ? console : CP_OEMCP;
    const int size = static_cast<int>(output.size());
    const int length = MultiByteToWideChar(codePage, 0, output.constData(), size, nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, output.constData(), size, text.data(), length);
    return QString::fromStdWString(text);
}

}  // namespace

std::optional<QString> PlatformHardwareIdentityProvider::_readPowerShellValue(
    const QString& script) {
    return readProcessValue(powerShellPath(),
                            {QStringLiteral("-NoLogo"), QStringLiteral("-NoProfile"),
                             QStringLiteral("-NonInteractive"), QStringLiteral("-Command"), script},
                            powerShellLimit, fromConsoleCodePage);
}

namespace {

// The serial first; the GUID only when the serial is of no use.
std::optional<HardwareIdentity> readHardwareIdentity() {
    const std::optional<QString> serial = PlatformHardwareIdentityProvider::_readPowerShellValue(
        QStringLiteral("(Get-CimInstance -ClassName Win32_BIOS).SerialNumber"));
    if (serial && isUsefulSerial(*serial)) {
        return HardwareIdentity{QStringLiteral("bios-serial"), *serial};
    }
    const std::optional<QString> guid =
        PlatformHardwareIdentityProvider::_readPowerShellValue(QStringLiteral(
            "(Get-ItemProperty -Path 'HKLM:\\SOFTWARE\\Microsoft\\Cryptography').MachineGuid"));
    if (!guid) {
        return std::nullopt;
    }
    return HardwareIdentity{QStringLiteral("windows-machine-guid"), *guid};
}

QFuture<std::optional<HardwareIdentity>> reading() {
    static const QFuture<std::optional<HardwareIdentity>> started =
        QtConcurrent::run(readHardwareIdentity);
    return started;
}

}  // namespace

void PlatformHardwareIdentityProvider::readAhead() {
    reading();
}

QCoro::Task<HardwareIdentity> PlatformHardwareIdentityProvider::read() {
    const std::optional<HardwareIdentity> identity = co_await reading();
    if (!identity) {
        throw unsupportedPlatform();
    }
    co_return *identity;
}

#else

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
    throw unsupportedPlatform();
}

#endif

}  // namespace norvu
