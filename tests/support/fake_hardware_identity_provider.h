// A hardware identity provider for tests: gives a fixed identity, or fails as a computer without
// a readable identifier does.
#pragma once

#include "base/failures.h"
#include "platform/hardware_identity_provider.h"

#include <optional>

namespace norvu::test {

class FakeHardwareIdentityProvider : public HardwareIdentityProvider {
  public:
    // Without an identity, read fails with the unsupported-platform error.
    explicit FakeHardwareIdentityProvider(std::optional<HardwareIdentity> identity)
        : _identity(std::move(identity)) {}

    QCoro::Task<HardwareIdentity> read() override {
        if (!_identity) {
            throw UnsupportedError(
                QStringLiteral("Norvu Zedezar currently supports Windows and Android."));
        }
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
        const HardwareIdentity identity = *_identity;
        co_return identity;
    }

  private:
    std::optional<HardwareIdentity> _identity;
};

}  // namespace norvu::test
