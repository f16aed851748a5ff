// The broker's command line and environment, parsed and checked: where to listen, the optional TLS
// and relay settings, and the connection limits. Files are only named here; nothing is read yet.
#pragma once

#include "connection_limits.h"

#include <QHostAddress>
#include <QProcessEnvironment>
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
    // As one instance of a cluster: the shared Redis, this instance's name and the file of
    // Redis's password (none: no password). No cluster host: the broker works alone.
    QString clusterHost;
    quint16 clusterPort = 6379;
    QString instanceName;
    QString clusterPasswordFile;
    bool webViewer = true;  // the web viewer's page at /; --no-web-viewer turns it off
    // What the command line asks for besides running: the usage text or the version.
    enum class Request { run, help, version };
    Request request = Request::run;
};

// The arguments after the program name; an option not among them is taken from its variable
// NORVU_BROKER_<OPTION> (--turn-ttl from NORVU_BROKER_TURN_TTL) when that is not empty. Throws
// ArgumentError naming the offending option or variable.
BrokerOptions parseBrokerOptions(const QStringList& arguments,
                                 const QProcessEnvironment& environment = {});

// The usage text shown for --help and after a usage error.
QString brokerUsage();

}  // namespace norvu::broker
