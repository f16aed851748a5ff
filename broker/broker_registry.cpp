#include "broker_registry.h"

#include "broker_refusal.h"

namespace norvu::broker {

std::optional<ClientMode> parseClientMode(const QString& text) {
    if (text == QLatin1String("host")) {
        return ClientMode::host;
    }
    if (text == QLatin1String("viewer")) {
        return ClientMode::viewer;
    }
    return std::nullopt;
}

QString clientModeText(ClientMode mode) {
    return mode == ClientMode::host ? QStringLiteral("host") : QStringLiteral("viewer");
}

Registration::Registration(QString deviceId, ClientMode clientMode)
    : _deviceId(std::move(deviceId)), _clientMode(clientMode) {}

void BrokerRegistry::add(ConnectionId connection, const Registration& registration) {
    if (_registrations.contains(connection)) {
        throw BrokerRefusal::of(refusal::alreadyRegistered);
    }
    if (registration.clientMode() == ClientMode::host) {
        if (_hosts.contains(registration.deviceId())) {
            throw BrokerRefusal::of(refusal::deviceIdInUse);
        }
        _hosts.insert(registration.deviceId(), connection);
    }
    _registrations.insert(connection, registration);
}

void BrokerRegistry::addRemote(ConnectionId connection, const Registration& registration) {
    // Makes no checks and replaces an earlier entry of the same connection.
    _registrations.insert(connection, registration);
}

std::optional<Registration> BrokerRegistry::find(ConnectionId connection) const {
    const auto it = _registrations.constFind(connection);
    return it == _registrations.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<ConnectionId> BrokerRegistry::hostOf(const QString& deviceId) const {
    const auto it = _hosts.constFind(deviceId);
    return it == _hosts.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<Registration> BrokerRegistry::remove(ConnectionId connection) {
    std::optional<Registration> registration = find(connection);
    // Comparing connections protects the host when a viewer of the same device ID leaves: with the
    // host on connection 3 and the viewer on 7, the lookup gives 3, so the host's entry stays.
    if (registration && _hosts.value(registration->deviceId()) == connection) {
        _hosts.remove(registration->deviceId());
    }
    _registrations.remove(connection);
    return registration;
}

}  // namespace norvu::broker
