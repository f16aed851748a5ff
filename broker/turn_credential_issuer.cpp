/*
 * Derives each set of credentials from the clock, the device ID and the shared secret alone, and
 * stores nothing per client. The relay can check them with the same secret by computing the MAC
 * again.
 */
#include "turn_credential_issuer.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>

namespace norvu::broker {

TurnCredentials::TurnCredentials(QStringList urls, QString username, QString credential,
                                 qint64 expiresAt, int ttlSeconds)
    : _urls(std::move(urls)),
      _username(std::move(username)),
      _credential(std::move(credential)),
      _expiresAt(expiresAt),
      _ttlSeconds(ttlSeconds) {}

TurnCredentialIssuer::TurnCredentialIssuer(QStringList urls, QByteArray secret, int ttlSeconds,
                                           UnixClock now)
    : _urls(std::move(urls)),
      _secret(std::move(secret)),
      _ttlSeconds(ttlSeconds),
      _now(std::move(now)) {}

TurnCredentials TurnCredentialIssuer::issue(const QString& deviceId) const {
    const qint64 expiresAt = _now() + _ttlSeconds;
    // With a clock at 1000 and a lifetime of 600, device "abc" gets "1600:abc". The MAC covers
    // this whole text, so changing the expiry or the ID makes the credential invalid.
    const QString username = QStringLiteral("%1:%2").arg(expiresAt).arg(deviceId);
    const QByteArray mac =
        QMessageAuthenticationCode::hash(username.toUtf8(), _secret, QCryptographicHash::Sha1);
    return TurnCredentials(_urls, username, QString::fromLatin1(mac.toBase64()), expiresAt,
                           _ttlSeconds);
}

qint64 TurnCredentialIssuer::currentUnixSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

}  // namespace norvu::broker
