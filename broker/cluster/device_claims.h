// The cluster-wide claims of host device IDs: a key in the shared Redis per ID, naming the
// instance and connection of its one host, leased and renewed by that instance while the host
// stays. It aims at one host per ID across all instances, with the claim of an instance that is
// gone taken over at once rather than waited out.
#pragma once

#include "cluster_names.h"
#include "connection_id.h"
#include "redis_connection.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

namespace norvu::broker {

class DeviceClaims : public QObject {
    Q_OBJECT

  public:
    enum class Outcome {
        claimed,     // the ID is this connection's across the cluster
        held,        // a live connection on another instance holds it: holder
        unavailable  // Redis cannot be asked now, so nothing is known
    };
    struct ClaimResult {
        Outcome outcome;
        std::optional<ClaimHolder> holder;
    };

    DeviceClaims(RedisConnection& redis, QString instanceId, QObject* parent = nullptr);

    // Claims the ID for the connection; done is not called when it is released first. A claim held
    // by this instance is replaced: the caller asks only when no host of this instance has the ID.
    // So is one whose instance is gone.
    void claim(ConnectionId connection, const QString& deviceId,
               std::function<void(ClaimResult)> done);
    // Gives up the connection's claim, when it has one (or one in flight).
    void release(ConnectionId connection);
    // Whether the connection has a claim, or one in flight.
    bool holds(ConnectionId connection) const {
        return _claims.contains(connection) || _inFlight.contains(connection);
    }
    // Deletes the ID's claim when it still names the connection of this instance, which is
    // not the ID's host any more.
    void releaseStale(const QString& deviceId, ConnectionId connection);
    // The live holder of a device ID; none when there is none or Redis cannot be asked.
    void findHolder(const QString& deviceId, std::function<void(std::optional<ClaimHolder>)> done);

  signals:
    // Another instance holds the ID of the connection now (after Redis lost this instance's
    // claim while it was away): the connection is no longer the ID's one host.
    void lost(ConnectionId connection);

  private:
    void _renew();

    RedisConnection& _redis;
    QString _instanceId;
    // Device IDs by connection: those granted, renewed while they last, and those asked for.
    std::map<ConnectionId, QString> _claims;
    std::map<ConnectionId, QString> _inFlight;
    QTimer _renewal;
};

}  // namespace norvu::broker
