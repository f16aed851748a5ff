// This computer's hardware identifier. On Windows the BIOS serial number, else the machine GUID,
// both read through PowerShell. Linux stands in with the same firmware serial from the DMI data,
// else the machine ID.
#pragma once

#include "platform/hardware_identity_provider.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace norvu {

class PlatformHardwareIdentityProvider : public HardwareIdentityProvider {
  public:
#ifdef Q_OS_WIN
    PlatformHardwareIdentityProvider() = default;

    // Starts reading this computer's identifier on a thread of its own, once in the process's
    // life, so that PowerShell runs while the program starts; every read waits for that one
    // reading. Without it, the first read starts it.
    static void readAhead();
#else
    // Where the identifiers are read from; tests point them at files of their own.
    struct Sources {
        QString firmwareSerialPath;
        QStringList machineIdPaths;  // the first holding a machine ID wins
    };
    static Sources systemSources();

    explicit PlatformHardwareIdentityProvider(Sources sources = systemSources());
#endif

    QCoro::Task<HardwareIdentity> read() override;

#ifdef Q_OS_WIN
    static constexpr std::chrono::seconds powerShellLimit{8};
    // The trimmed output of a PowerShell query, or none on any failure. Waits for PowerShell.
    static std::optional<QString> _readPowerShellValue(const QString& script);
#endif

  private:
#ifndef Q_OS_WIN
    Sources _sources;
#endif
};

}  // namespace norvu
