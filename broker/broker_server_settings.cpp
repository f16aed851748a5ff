#include "broker_server_settings.h"

#include "base/failures.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace norvu::broker {

namespace {

QByteArray readFile(const QString& path, const QString& what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FormatError(
            QStringLiteral("Cannot read the %1 file %2: %3.").arg(what, path, file.errorString()));
    }
    return file.readAll();
}

QSslKey parsePrivateKey(const QByteArray& pem) {
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) {
            return key;
        }
    }
    return {};
}

}  // namespace

BrokerServerSettings loadBrokerServerSettings(const BrokerOptions& options) {
    BrokerServerSettings settings;
    settings.address = options.listenAddress;
    settings.port = options.listenPort;
    settings.limits = options.limits;
    if (!options.tlsCertFile.isEmpty()) {
        settings.tls = loadTlsConfiguration(options.tlsCertFile, options.tlsKeyFile);
    }
    if (!options.turnUrls.isEmpty()) {
        settings.turn.emplace(options.turnUrls, readTurnSecret(options.turnSecretFile),
                              options.turnTtlSeconds);
    }
    return settings;
}

QSslConfiguration loadTlsConfiguration(const QString& certificateFile, const QString& keyFile) {
    if (!QSslSocket::supportsSsl()) {
        throw FormatError(QStringLiteral("TLS is not available on this system."));
    }
    const QList<QSslCertificate> chain =
        QSslCertificate::fromData(readFile(certificateFile, QStringLiteral("certificate")));
    if (chain.isEmpty()) {
        throw FormatError(QStringLiteral("The certificate file %1 holds no PEM certificate.")
                              .arg(certificateFile));
    }
    const QSslKey key = parsePrivateKey(readFile(keyFile, QStringLiteral("private key")));
    if (key.isNull()) {
        throw FormatError(
            QStringLiteral("The key file %1 holds no unencrypted PEM private key.").arg(keyFile));
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients bring no certificates
    return configuration;
}

QByteArray readTurnSecret(const QString& file) {
    QByteArray secret = readFile(file, QStringLiteral("TURN secret"));
    while (secret.endsWith('\n') || secret.endsWith('\r')) {
        secret.chop(1);
    }
    if (secret.isEmpty()) {
        throw FormatError(QStringLiteral("The TURN secret file %1 is empty.").arg(file));
    }
    return secret;
}

}  // namespace norvu::broker
