// What one instance of a cluster tells another over Redis: a message for one of its connections,
// or a step of the hand-over of a host's device ID. Immutable; encoded as CBOR, which keeps a
// client message exactly as the router built it.
#pragma once

#include "broker_registry.h"
#include "connection_id.h"

#include <QByteArray>
#include <QCborMap>
#include <QString>

#include <optional>

namespace norvu::broker {

// A connection of the sending instance, with what it registered as; none once it has left
// (its last messages end its sessions).
struct EnvelopeSender {
    ConnectionId connection;
    std::optional<Registration> registration;
};

class ClusterEnvelope {
  public:
    enum class Kind {
        deliver,  // message, from `sender` (none: from the instance) to connection `to`
        probe,    // is `to`, the host of deviceId, alive? `claimant` waits for the answer
        alive,    // it is: the claimant `to` is refused
        released  // it is gone and the claim with it: the claimant `to` may claim again
    };

    static ClusterEnvelope deliver(QString instanceId, ConnectionId to,
                                   std::optional<EnvelopeSender> sender, QCborMap message);
    static ClusterEnvelope probe(QString instanceId, ConnectionId host, QString deviceId,
                                 ConnectionId claimant);
    static ClusterEnvelope answer(Kind kind, QString instanceId, ConnectionId claimant);

    // Throws FormatError for anything but an envelope this encodes.
    static ClusterEnvelope decode(const QByteArray& bytes);
    QByteArray encode() const;

    Kind kind() const noexcept { return _kind; }
    const QString& instanceId() const noexcept { return _instanceId; }  // the sender's
    ConnectionId to() const noexcept { return _to; }
    const std::optional<EnvelopeSender>& sender() const noexcept { return _sender; }
    const QCborMap& message() const noexcept { return _message; }
    const QString& deviceId() const noexcept { return _deviceId; }
    ConnectionId claimant() const noexcept { return _claimant; }

  private:
    ClusterEnvelope(Kind kind, QString instanceId, ConnectionId to);

    Kind _kind;
    QString _instanceId;
    ConnectionId _to;
    std::optional<EnvelopeSender> _sender;
    QCborMap _message;
    QString _deviceId;
    ConnectionId _claimant = 0;
};

}  // namespace norvu::broker
