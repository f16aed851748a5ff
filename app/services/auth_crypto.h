// The password proof: a viewer shows that it knows a host's password without sending it.
// PBKDF2-HMAC-SHA-256 stretches the password into a key salted with the host's device ID; an
// HMAC of the session ID and the host's nonce under that key is the proof.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace norvu {

class AuthCrypto {
  public:
    static constexpr int iterations = 120000;
    static constexpr int keyLength = 32;

    // Computes on a worker thread; the result is delivered on the awaiting thread.
    static QCoro::Task<QString> createProof(QString deviceId, QString nonce, QString password,
                                            QString sessionId);
    // 64 lower-case hexadecimal digits.
    static QString createProofSync(const QString& deviceId, const QString& nonce,
                                   const QString& password, const QString& sessionId);
    // The proof key: PBKDF2 with this program's iteration count and key length.
    static QByteArray _pbkdf2(const QByteArray& password, const QByteArray& salt);
    // PBKDF2 (RFC 8018) with HMAC-SHA-256 as its pseudo-random function.
    static QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt,
                                       int iterationCount, int length);
};

}  // namespace norvu
