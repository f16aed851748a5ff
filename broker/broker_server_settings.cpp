/*
 * Turns the parsed command line into ready settings, reading each named file once at start-up. The
 * optional parts (TLS, TURN, cluster) are filled in only when their main option is not empty, and
 * an absent part is how the server knows to do without it. A file that cannot be used throws
 * FormatError, so a caller gets complete settings or none.
 */
#include "broker_server_settings.h"

#include "base/failures.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace norvu::broker {

namespace {

// `what` only names the kind of file in the error message.
QByteArray readFile(const QString& path, const QString& what) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FormatError(
            QStringLiteral("Cannot read the %1 file %2: %3.").arg(what, path, file.errorString()));
    }
    return file.readAll();
}

// QSslKey has to be told the algorithm, so each is tried in turn: for an EC key the RSA attempt
// gives a null key and the second succeeds. A null result means that none fitted.
QSslKey parsePrivateKey(const QByteArray& pem) {
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) {
            return key;
        }
    }
    return {};
}

// A secret from a file of its own, without the trailing line break.
QByteArray readSecret(const QString& file, const QString& what) {
    QByteArray secret = readFile(file, what);
    // Strips every line break at the end, so "abc\r\n" gives "abc"; spaces stay part of the
    // secret. A file of line breaks alone ends up empty and is refused below.
    while (secret.endsWith('\n') || secret.endsWith('\r')) {
        secret.chop(1);
    }
    if (secret.isEmpty()) {
        throw FormatError(QStringLiteral("The %1 file %2 is empty.").arg(what, file));
    }
    return secret;
}

}  // namespace

BrokerServerSettings loadBrokerServerSettings(const BrokerOptions& options) {
    BrokerServerSettings settings;
    settings.address = options.listenAddress;
    settings.port = options.listenPort;
    settings.limits = options.limits;
    settings.webViewer = options.webViewer;
    if (!options.tlsCertFile.isEmpty()) {
        settings.tls = loadTlsConfiguration(options.tlsCertFile, options.tlsKeyFile);
    }
    // The secret file is read only when TURN URLs are given; without them its option has no
    // effect.
    if (!options.turnUrls.isEmpty()) {
        settings.turn.emplace(options.turnUrls, readTurnSecret(options.turnSecretFile),
                              options.turnTtlSeconds);
    }
    if (!options.clusterHost.isEmpty()) {
        // The empty third member is the password, which stays empty unless a password file is
        // named.
        ClusterSettings cluster{{options.clusterHost, options.clusterPort, {}},
                                options.instanceName};
        if (!options.clusterPasswordFile.isEmpty()) {
            cluster.redis.password =
                readSecret(options.clusterPasswordFile, QStringLiteral("cluster password"));
        }
        settings.cluster = cluster;
    }
    return settings;
}

QSslConfiguration loadTlsConfiguration(const QString& certificateFile, const QString& keyFile) {
    if (!QSslSocket::supportsSsl()) {
        throw FormatError(QStringLiteral("TLS is not available on this system."));
    }
    // fromData() expects PEM by default and returns an empty list, not an error, when it finds no
    // certificate, hence the check that follows.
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
    // Starting from Qt's defaults keeps its choice of protocols and ciphers; only the identity and
    // the peer check are set here.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients bring no certificates
    return configuration;
}

QByteArray readTurnSecret(const QString& file) {
    return readSecret(file, QStringLiteral("TURN secret"));
}

}  // namespace norvu::broker
