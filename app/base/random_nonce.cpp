#include "base/random_nonce.h"

#include "base/secure_random.h"

namespace norvu {

QString randomNonce() {
    return QString::fromLatin1(
        secureRandomBytes(randomNonceBytes)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace norvu
