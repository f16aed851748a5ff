#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace norvu::broker {

// One set of relay credentials as a client receives them: the relay URLs, the user name and
// credential, and when they expire. Immutable.
class TurnCredentials {
  public:
    TurnCredentials(QStringList urls, QString username, QString credential, qint64 expiresAt,
                    int ttlSeconds);

    const QStringList& urls() const noexcept { return _urls; }
    const QString& username() const noexcept { return _username; }
    const QString& credential() const noexcept { return _credential; }
    qint64 expiresAt() const noexcept { return _expiresAt; }  // unix seconds
    int ttlSeconds() const noexcept { return _ttlSeconds; }

  private:
    QStringList _urls;
    QString _username;    // "<expiry unix time>:<device ID>"
    QString _credential;  // Base64 of HMAC-SHA-1 over the user name, keyed with the secret
    qint64 _expiresAt;
    int _ttlSeconds;
};

// Hands out time-limited TURN credentials in the form coturn checks with its use-auth-secret
// option, so the relay needs no user database and a leaked credential expires on its own.
class TurnCredentialIssuer {
  public:
    using UnixClock = std::function<qint64()>;  // seconds since the epoch

    TurnCredentialIssuer(QStringList urls, QByteArray secret, int ttlSeconds,
                         UnixClock now = currentUnixSeconds);

    TurnCredentials issue(const QString& deviceId) const;

    static qint64 currentUnixSeconds();

  private:
    QStringList _urls;
    QByteArray _secret;
    int _ttlSeconds;
    UnixClock _now;
};

}  // namespace norvu::broker
