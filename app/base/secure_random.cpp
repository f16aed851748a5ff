#include "base/secure_random.h"

#include "base/failures.h"

#include <openssl/rand.h>

namespace norvu {

QByteArray secureRandomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
        throw StateError(QStringLiteral("The secure random generator is unavailable."));
    }
    return bytes;
}

int secureRandomIndex(int bound) {
    Q_ASSERT(bound > 0 && bound <= 256);
    // Bytes at or above the largest multiple of bound would favour the low values.
    const int limit = 256 - 256 % bound;
    while (true) {
        const auto byte = static_cast<unsigned char>(secureRandomBytes(1)[0]);
        if (byte < limit) {
            return byte % bound;
        }
    }
}

}  // namespace norvu
