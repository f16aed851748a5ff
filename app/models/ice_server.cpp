/*
 * Holds ICE server records and writes one server as a CBOR map.
 */
#include "models/ice_server.h"

#include <QCborArray>

namespace norvu {

IceServer::IceServer(QStringList urls, QString username, QString credential)
    : _urls(std::move(urls)), _username(std::move(username)), _credential(std::move(credential)) {}

QCborMap IceServer::toCbor() const {
    QCborMap map{{QStringLiteral("urls"), QCborArray::fromStringList(_urls)}};
    // User name and credential are tested separately, and an empty one leaves its key out instead
    // of sending an empty text. A server with neither becomes a map with "urls" alone.
    if (!_username.isEmpty()) {
        map.insert(QStringLiteral("username"), _username);
    }
    if (!_credential.isEmpty()) {
        map.insert(QStringLiteral("credential"), _credential);
    }
    return map;
}

BrokerIceServerConfiguration::BrokerIceServerConfiguration(QList<IceServer> iceServers,
                                                           int iceTtlSeconds)
    : _iceServers(std::move(iceServers)), _iceTtlSeconds(iceTtlSeconds) {}

}  // namespace norvu
