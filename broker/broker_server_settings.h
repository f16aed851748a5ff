// Everything a running broker server needs, with the files of the command line already read:
// the listening address, the TLS identity for wss://, the relay credential issuer and the limits.
#pragma once

#include "broker_options.h"
#include "cluster/broker_cluster.h"
#include "connection_limits.h"
#include "turn_credential_issuer.h"

#include <QHostAddress>
#include <QSslConfiguration>

#include <optional>

namespace norvu::broker {

struct BrokerServerSettings {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 0;
    std::optional<QSslConfiguration> tls;      // none: plain ws://
    std::optional<TurnCredentialIssuer> turn;  // none: no relay settings for clients
    ConnectionLimits limits;
    std::optional<ClusterSettings> cluster;  // none: the broker works alone
    bool webViewer = true;                   // the web viewer's page at /
};

// Reads the certificate, key and secret files the options name. Throws FormatError with a
// sentence naming the file for anything unreadable or empty.
BrokerServerSettings loadBrokerServerSettings(const BrokerOptions& options);

// The server identity from PEM files: the certificate (chain first the broker's own) and its
// private key.
QSslConfiguration loadTlsConfiguration(const QString& certificateFile, const QString& keyFile);

// The shared TURN secret: the file's bytes without the trailing line break.
QByteArray readTurnSecret(const QString& file);

}  // namespace norvu::broker
