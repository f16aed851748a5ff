// Draws from OpenSSL's cryptographically secure generator. Everything secret or unguessable
// (passwords, nonces) comes from here.
#pragma once

#include <QByteArray>

namespace norvu {

// Fresh random bytes; throws StateError when the generator cannot deliver them.
QByteArray secureRandomBytes(int count);

// One value uniform in [0, bound) for 0 < bound <= 256, without modulo bias.
int secureRandomIndex(int bound);

}  // namespace norvu
