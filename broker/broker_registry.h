#pragma once

#include "connection_id.h"

#include <QHash>
#include <QString>

#include <optional>

namespace norvu::broker {

enum class ClientMode { host, viewer };

// "host" or "viewer"; none for any other text.
std::optional<ClientMode> parseClientMode(const QString& text);
QString clientModeText(ClientMode mode);

// What one connection registered as: its device ID (upper case) and its role. Immutable; the
// registry keeps one per registered connection.
class Registration {
  public:
    Registration(QString deviceId, ClientMode clientMode);

    const QString& deviceId() const noexcept { return _deviceId; }  // upper case
    ClientMode clientMode() const noexcept { return _clientMode; }

  private:
    QString _deviceId;
    ClientMode _clientMode;
};

// Who is registered on which connection. It keeps one live host per device ID, so nobody can take
// over a device's ID while that device is online; viewers of one device ID may coexist.
class BrokerRegistry {
  public:
    BrokerRegistry() = default;
    BrokerRegistry(const BrokerRegistry&) = delete;
    BrokerRegistry& operator=(const BrokerRegistry&) = delete;

    // Throws an "already_registered" refusal for a connection that registered before and a
    // "device_id_in_use" refusal for a host whose device ID has a live host connection.
    void add(ConnectionId connection, const Registration& registration);
    // A connection of another instance that takes part in a session here. It never counts as
    // a device ID's host on this instance, which is for this instance's own connections.
    void addRemote(ConnectionId connection, const Registration& registration);

    std::optional<Registration> find(ConnectionId connection) const;
    std::optional<ConnectionId> hostOf(const QString& deviceId) const;

    // Forgets the connection; its registration, when it had one.
    std::optional<Registration> remove(ConnectionId connection);

  private:
    QHash<ConnectionId, Registration> _registrations;
    QHash<QString, ConnectionId> _hosts;  // device ID to its one host connection
};

}  // namespace norvu::broker
