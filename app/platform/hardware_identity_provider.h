// Reads the hardware identifier that this device's ID is derived from. The identifier must be
// the same in every process of the program on one computer, and across reinstallation.
#pragma once

#include "models/device_identity.h"

#include <QCoro/QCoroTask>

namespace norvu {

class HardwareIdentityProvider {
  public:
    virtual ~HardwareIdentityProvider() = default;

    // Fails with UnsupportedError when no identifier can be read.
    virtual QCoro::Task<HardwareIdentity> read() = 0;
};

}  // namespace norvu
