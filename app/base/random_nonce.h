// The challenge a host sends a viewer to prove its password against: fresh for every request, so
// a proof seen once opens nothing later.
#pragma once

#include <QString>

namespace norvu {

inline constexpr int randomNonceBytes = 24;

// randomNonceBytes secure random bytes as URL-safe Base64 without padding: always 32 characters.
// Throws StateError when the generator cannot deliver them.
QString randomNonce();

}  // namespace norvu
