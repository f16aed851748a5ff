// One per window: the owner of the broker link, this device's identity and the current session.
// For now it holds only what needs no state; the session logic grows around it.
#pragma once

#include <QString>

namespace norvu {

class RemoteSessionController {
  public:
    static constexpr int nonceBytes = 24;

    // 24 secure random bytes as URL-safe Base64 without padding: always 32 characters.
    static QString _randomNonce();
};

}  // namespace norvu
