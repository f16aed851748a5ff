#include "platform/windows/platform_hardware_identity_provider.h"

#include "base/failures.h"
#include "models/device_identity.h"
#include "platform/process_value.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

namespace norvu {
namespace {

constexpr std::chrono::seconds powerShellLimit{8};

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

// The trimmed output of a PowerShell query, or none on any failure. Waits for PowerShell.
std::optional<QString> _readPowerShellValue(const QString& script) {
    return readProcessValue(powerShellPath(),
                            {QStringLiteral("-NoLogo"), QStringLiteral("-NoProfile"),
                             QStringLiteral("-NonInteractive"), QStringLiteral("-Command"), script},
                            powerShellLimit, fromConsoleCodePage);
}

// The serial first; the GUID only when the serial is of no use.
std::optional<HardwareIdentity> readHardwareIdentity() {
    const std::optional<QString> serial = _readPowerShellValue(
        QStringLiteral("(Get-CimInstance -ClassName Win32_BIOS).SerialNumber"));
    if (serial && isUsefulSerial(*serial)) {
        return HardwareIdentity{QStringLiteral("bios-serial"), *serial};
    }
    const std::optional<QString> guid = _readPowerShellValue(QStringLiteral(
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
        throw UnsupportedError(
            QStringLiteral("Norvu Zedezar currently supports Windows and Android."));
    }
    co_return *identity;
}

}  // namespace norvu
