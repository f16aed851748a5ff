// The password proof: a viewer shows that it knows a host's password without sending it.
// PBKDF2-HMAC-SHA-256 stretches the password into a key salted with the host's device ID; an
// HMAC of the session ID and the host's nonce under that key is the proof.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>

namespace norvu {

// A password stretched into its proof key for one host. Deriving it is the slow part of a proof,
// so it is made as soon as the password and the host are known, before any challenge arrives;
// each proof is then one HMAC. The key is wiped when it goes.
class ProofKey {
  public:
    ProofKey(QString deviceId, QByteArray key);
    ~ProofKey();
    ProofKey(const ProofKey&) = delete;
    ProofKey& operator=(const ProofKey&) = delete;

    // The host whose device ID salted the key.
    const QString& deviceId() const { return _deviceId; }
    // 64 lower-case hexadecimal digits.
    QString proof(const QString& nonce, const QString& sessionId) const;

  private:
    QString _deviceId;
    QByteArray _key;  // never shared: the wipe must reach the only copy
};

using ProofKeyFuture = QFuture<std::shared_ptr<const ProofKey>>;

class AuthCrypto {
  public:
    static constexpr int iterations = 120000;
    static constexpr int keyLength = 32;

    // Derives on a worker thread, starting at once.
    static ProofKeyFuture deriveKey(QString deviceId, QString password);
    static std::shared_ptr<const ProofKey> deriveKeySync(const QString& deviceId,
                                                         const QString& password);

    // 64 lower-case hexadecimal digits.
    static QString createProofSync(const QString& deviceId, const QString& nonce,
                                   const QString& password, const QString& sessionId);
    // The proof key: PBKDF2 with this program's iteration count and key length.
    static QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt);
    // PBKDF2 (RFC 8018) with HMAC-SHA-256 as its pseudo-random function.
    static QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt,
                                       int iterationCount, int length);
};

}  // namespace norvu
