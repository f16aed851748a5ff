// This computer's hardware identifier on Windows: the BIOS serial number, else the machine GUID,
// both read through PowerShell.
#pragma once

#include "platform/hardware_identity_provider.h"

namespace norvu {

class PlatformHardwareIdentityProvider : public HardwareIdentityProvider {
  public:
    PlatformHardwareIdentityProvider() = default;

    // Starts reading this computer's identifier on a thread of its own, once in the process's
    // life, so that PowerShell runs while the program starts; every read waits for that one
    // reading. Without it, the first read starts it.
    static void readAhead();

    QCoro::Task<HardwareIdentity> read() override;
};

}  // namespace norvu
