// The viewer's request for one remote device, from the user's ask until its session ends: the
// target, the password its proof needs with the proof key derived from it while the request
// travels and, while the device is looked for on the standby brokers, the brokers already asked.
// One value, so it is cleared and carried over whole.
#pragma once

#include "models/device_identity.h"
#include "services/auth_crypto.h"

#include <QSet>
#include <QString>

#include <optional>

namespace norvu {

class OutboundRequest {
  public:
    // Starts looking for targetId on askedBroker first, and deriving the proof key.
    void start(QString targetId, QString password, const QString& askedBroker);
    // Forgets the request, its password included.
    void clear() { *this = OutboundRequest(); }

    bool isPending() const { return !_targetId.isEmpty(); }
    // Empty unless pending.
    const QString& targetId() const { return _targetId; }
    const QString& password() const { return _password; }
    // The proof key for the host that answered as hostId: the one derived since the start when
    // that is the target, else a new one.
    ProofKeyFuture proofKey(const QString& hostId) const;

    // True while the target may still be found on a standby broker.
    bool isDiscovering() const { return _discovering; }
    // Marks a broker as asked; false when it had been asked already.
    bool markTried(const QString& broker);
    const QSet<QString>& triedBrokers() const { return _triedBrokers; }

  private:
    QString _targetId;
    QString _password;
    ProofKeyFuture _proofKey;
    QSet<QString> _triedBrokers;
    bool _discovering = false;
};

// Why no request can go to targetId (upper case) with this password, in the user's words: none
// when one can. The controller and the screens that start requests ask the same.
std::optional<QString> outboundRequestProblem(const QString& targetId, const QString& password,
                                              const std::optional<DeviceIdentity>& self);

}  // namespace norvu
