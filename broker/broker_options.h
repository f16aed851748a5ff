// The broker's command line, parsed and checked: where to listen, the optional TLS and relay
// settings, and the connection limits. Files are only named here; nothing is read yet.
#pragma once

#include "connection_limits.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace norvu::broker {

struct BrokerOptions {
    QHostAddress listenAddress{QHostAddress::LocalHost};
    quint16 listenPort = 8787;
    QString tlsCertFile;  // both TLS files or neither
    QString tlsKeyFile;
    QStringList turnUrls;  // empty: no relay settings are handed out
    QString turnSecretFile;
    int turnTtlSeconds = 3600;
    ConnectionLimits limits;
    bool helpRequested = false;
};

// The arguments after the program name. Throws ArgumentError naming the offending option.
BrokerOptions parseBrokerOptions(const QStringList& arguments);

// The usage text shown for --help and after a usage error.
QString brokerUsage();

}  // namespace norvu::broker
