/*
 * Keeps what one outgoing request needs: the proof key starts being derived together with the
 * request, and markTried() lets the broker search avoid asking one broker twice.
 */
#include "services/outbound_request.h"

namespace norvu {

void OutboundRequest::start(QString targetId, QString password, const QString& askedBroker) {
    _targetId = std::move(targetId);
    _password = std::move(password);
    // Reads the members because both parameters were moved from above.
    _proofKey = AuthCrypto::deriveKey(_targetId, _password);
    _triedBrokers = {askedBroker};
    _discovering = true;
}

ProofKeyFuture OutboundRequest::proofKey(const QString& hostId) const {
    // Another id needs its own key, which is why the password is kept as well.
    return hostId == _targetId ? _proofKey : AuthCrypto::deriveKey(hostId, _password);
}

bool OutboundRequest::markTried(const QString& broker) {
    if (_triedBrokers.contains(broker)) {
        return false;
    }
    _triedBrokers.insert(broker);
    return true;
}

std::optional<QString> outboundRequestProblem(const QString& targetId, const QString& password,
                                              const std::optional<DeviceIdentity>& self) {
    if (password.isEmpty()) {
        return QStringLiteral("Enter the remote device password.");
    }
    // Skipped while this device has no identity.
    if (self && targetId == self->deviceId()) {
        return QStringLiteral("Choose a different device.");
    }
    return std::nullopt;
}

}  // namespace norvu
