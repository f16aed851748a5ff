#include "services/auth_crypto.h"

#include "base/failures.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace norvu {

namespace {

QCoro::Task<QString> resultOf(QFuture<QString> future) {
    co_return co_await future;
}

}  // namespace

// Not a coroutine itself: the job takes copies of the texts in an ordinary function, so nothing
// is shared with the caller, and no coroutine parameter is moved into a lambda (GCC 12
// destroys such a parameter twice).
QCoro::Task<QString> AuthCrypto::createProof(QString deviceId, QString nonce, QString password,
                                             QString sessionId) {
    return resultOf(QtConcurrent::run([deviceId, nonce, password, sessionId] {
        QString proof = createProofSync(deviceId, nonce, password, sessionId);
        // Pool threads may outlive OpenSSL's own clean-up at exit; free this thread's state now.
        OPENSSL_thread_stop();
        return proof;
    }));
}

QString AuthCrypto::createProofSync(const QString& deviceId, const QString& nonce,
                                    const QString& password, const QString& sessionId) {
    const QByteArray key =
        _pbkdf2(password.toUtf8(), (QStringLiteral("zazad-urivade/pkey/v3|") + deviceId).toUtf8());
    const QByteArray message = (sessionId + u'|' + nonce).toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (HMAC(EVP_sha256(), key.constData(), key.size(),
             reinterpret_cast<const unsigned char*>(message.constData()),
             static_cast<size_t>(message.size()), digest, &digestLength) == nullptr) {
        throw StateError(QStringLiteral("The password proof could not be computed."));
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(digestLength))
            .toHex());
}

QByteArray AuthCrypto::_pbkdf2(const QByteArray& password, const QByteArray& salt) {
    return pbkdf2HmacSha256(password, salt, iterations, keyLength);
}

QByteArray AuthCrypto::pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt,
                                        int iterationCount, int length) {
    QByteArray key(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), iterationCount, EVP_sha256(), length,
                          reinterpret_cast<unsigned char*>(key.data())) != 1) {
        throw StateError(QStringLiteral("The password proof could not be computed."));
    }
    return key;
}

}  // namespace norvu
