/*
 * Encodes nonceBytes secure random bytes as unpadded URL-safe Base64, the form in which a
 * challenge nonce travels.
 */
#include "services/remote_session_controller.h"

#include "base/secure_random.h"

namespace norvu {

QString RemoteSessionController::_randomNonce() {
    return QString::fromLatin1(
        secureRandomBytes(nonceBytes)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace norvu
