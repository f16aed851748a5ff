// This computer's hardware identifier on Linux: the firmware serial from the DMI data, which
// Windows reports as the BIOS serial, else the machine ID.
#pragma once

#include "platform/hardware_identity_provider.h"

#include <QString>
#include <QStringList>

namespace norvu {

class PlatformHardwareIdentityProvider : public HardwareIdentityProvider {
  public:
    // Where the identifiers are read from; tests point them at files of their own.
    struct Sources {
        QString firmwareSerialPath;
        QStringList machineIdPaths;  // the first holding a machine ID wins
    };
    static Sources systemSources();

    explicit PlatformHardwareIdentityProvider(Sources sources = systemSources());

    QCoro::Task<HardwareIdentity> read() override;

  private:
    Sources _sources;
};

}  // namespace norvu
