// One broker instance's part in a cluster of them that share a Redis: it claims its hosts' device
// IDs cluster-wide, passes what its router sends to other instances' connections over their
// channels and hands theirs to its router, and ends the sessions that crossed an instance once
// that instance is gone. It aims at clients that cannot tell a cluster from one broker.
#pragma once

#include "broker_router.h"
#include "cluster_envelope.h"
#include "connection_id.h"
#include "device_claims.h"
#include "redis_connection.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace norvu::broker {

struct ClusterSettings {
    RedisEndpoint redis;
    QString instanceName;
};

class BrokerCluster : public QObject {
    Q_OBJECT

  public:
    // What the cluster needs of the server around it.
    struct Server {
        // Sends what the router answered to this instance's connections (and back here for the
        // others').
        std::function<void(const std::vector<Delivery>&)> route;
        // Pings a host of this instance whose ID another instance's client claims.
        std::function<void(ConnectionId)> probe;
        // Closes a connection whose ID another instance's host holds now.
        std::function<void(ConnectionId)> drop;
    };

    BrokerCluster(const ClusterSettings& settings, BrokerRouter& router, Server server,
                  std::chrono::milliseconds probeWindow, QObject* parent = nullptr);

    const QString& instanceId() const noexcept { return _instanceId; }
    // Connects to Redis, and keeps reconnecting.
    void start();

    // After each event the router handled: the claims and look-ups it asked for.
    void takeWork();
    // Whether a delivery's recipient is a connection of another instance.
    bool isRemote(ConnectionId connection) const { return _remotes.contains(connection); }
    void forward(const Delivery& delivery);
    void connectionClosed(ConnectionId connection);
    // A host probed for another instance answered: the claimants there are refused.
    void probeAnswered(ConnectionId host);

  private:
    // A connection of another instance: that instance and the connection's handle there.
    using RemoteKey = std::pair<QString, ConnectionId>;
    // A host registration that waits on another instance's probe of the ID's holder.
    struct Waiting {
        QString deviceId;
        QString holderInstance;
        int attempt;
    };
    struct Prober {
        QString instanceId;
        ConnectionId claimant;
    };

    void _claim(ConnectionId connection, const QString& deviceId, int attempt);
    void _onClaim(ConnectionId connection, const QString& deviceId, int attempt,
                  const DeviceClaims::ClaimResult& result);
    void _lookUp(const HostLookup& lookup);
    void _publish(const QString& instanceId, const ClusterEnvelope& envelope);
    void _receive(const QByteArray& payload);
    void _receiveDelivery(const ClusterEnvelope& envelope);
    void _receiveProbe(const ClusterEnvelope& envelope);
    void _answerClaimant(const ClusterEnvelope& envelope);
    // The local handle of another instance's connection, made on first use while it is
    // registered; 0 for one that left before this instance knew it.
    ConnectionId _handleOf(const QString& instanceId, const EnvelopeSender& sender);
    // Forgets a remote connection that takes part in no session here any more.
    void _forgetIfIdle(ConnectionId handle);
    void _forget(ConnectionId handle);
    void _checkInstances();
    void _instanceGone(const QString& instanceId);

    QString _instanceId;
    BrokerRouter& _router;
    Server _server;
    std::chrono::milliseconds _probeWindow;
    RedisConnection _commands;
    RedisConnection _subscriber;  // this instance's channel only
    DeviceClaims _claims;
    std::map<ConnectionId, RemoteKey> _remotes;  // by local handle
    std::map<RemoteKey, ConnectionId> _handles;
    ConnectionId _nextHandle;
    std::map<ConnectionId, Waiting> _waiting;              // by claimant
    std::map<ConnectionId, std::vector<Prober>> _probers;  // by probed host
    // The instance each viewer's request went to, until it answers; by viewer.
    std::map<ConnectionId, QString> _requests;
    QTimer _instanceCheck;
};

}  // namespace norvu::broker
