#include "services/auth_crypto.h"

#include "base/failures.h"

#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace norvu {

namespace {

// Pool threads may outlive OpenSSL's own clean-up at exit; a job frees its thread's state at once.
template <typename Job>
auto onWorker(Job job) {
    return QtConcurrent::run([job = std::move(job)] {
        auto result = job();
        OPENSSL_thread_stop();
        return result;
    });
}

}  // namespace

ProofKey::ProofKey(QString deviceId, QByteArray key)
    : _deviceId(std::move(deviceId)), _key(std::move(key)) {
    // QByteArray copies share their bytes. Detaching here makes data() in the destructor return
    // this buffer itself and not a fresh copy, which would leave the real key unwiped.
    _key.detach();
}

ProofKey::~ProofKey() {
    // A plain memset just before the memory is freed could be optimized away; this call is not.
    OPENSSL_cleanse(_key.data(), static_cast<size_t>(_key.size()));
}

QString ProofKey::proof(const QString& nonce, const QString& sessionId) const {
    // The session ID comes first, although the nonce is the first parameter: session "s1" and
    // nonce "n1" give "s1|n1". The other side must build the same text.
    const QByteArray message = (sessionId + u'|' + nonce).toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (HMAC(EVP_sha256(), _key.constData(), static_cast<int>(_key.size()),
             reinterpret_cast<const unsigned char*>(message.constData()),
             static_cast<size_t>(message.size()), digest, &digestLength) == nullptr) {
        throw StateError(QStringLiteral("The password proof could not be computed."));
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(digestLength))
            .toHex());
}

ProofKeyFuture AuthCrypto::deriveKey(QString deviceId, QString password) {
    return onWorker([deviceId, password] { return deriveKeySync(deviceId, password); });
}

std::shared_ptr<const ProofKey> AuthCrypto::deriveKeySync(const QString& deviceId,
                                                          const QString& password) {
    QByteArray salt = (QStringLiteral("zazad-urivade/pkey/v3|") + deviceId).toUtf8();
    QByteArray secret = password.toUtf8();
    QByteArray key = pbkdf2(secret, salt);
    OPENSSL_cleanse(secret.data(), static_cast<size_t>(secret.size()));
    return std::make_shared<const ProofKey>(deviceId, std::move(key));
}

QString AuthCrypto::createProofSync(const QString& deviceId, const QString& nonce,
                                    const QString& password, const QString& sessionId) {
    return deriveKeySync(deviceId, password)->proof(nonce, sessionId);
}

QByteArray AuthCrypto::pbkdf2(const QByteArray& password, const QByteArray& salt) {
    return pbkdf2HmacSha256(password, salt, iterations, keyLength);
}

QByteArray AuthCrypto::pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt,
                                        int iterationCount, int length) {
    // Left uninitialized because the derivation fills all of its bytes, and a failure throws
    // before the buffer is returned.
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
