/*
 * Joins this broker to the other instances through Redis: it claims device IDs, finds the instance
 * that holds a host, and carries messages over one channel per instance. Work comes from the
 * router through takeWork() and from the server through forward(); results arrive later in
 * callbacks, go into the router, and the deliveries it returns go out through the server's route
 * function. Another instance's connection is known here under a local handle, which the router
 * treats as a connection and which is dropped once it has no session. Since published messages can
 * be lost, a timer per probe and a regular check of the instances settle what would otherwise wait
 * forever.
 */
#include "broker_cluster.h"

#include "base/broker_protocol.h"
#include "base/failures.h"
#include "broker_log.h"
#include "broker_refusal.h"

namespace norvu::broker {

namespace {

using namespace std::chrono_literals;

// Handles of other instances' connections, far above any this instance gives its own.
constexpr ConnectionId firstRemoteHandle = ConnectionId{1} << 62;
// How often the instances that sessions here cross are checked for being alive.
constexpr std::chrono::milliseconds instanceCheckInterval = 1s;
// Beyond the probe itself: the messages between the instances.
constexpr std::chrono::milliseconds probeAnswerMargin = 2s;

}  // namespace

// Only wires things up; the connections open in start(). There are two because a Redis connection
// that has subscribed is, in the classic protocol, closed to ordinary commands such as PUBLISH.
// The router is kept by reference and must outlive this object.
BrokerCluster::BrokerCluster(const ClusterSettings& settings, BrokerRouter& router, Server server,
                             std::chrono::milliseconds probeWindow, QObject* parent)
    : QObject(parent),
      _instanceId(newInstanceId(settings.instanceName)),
      _router(router),
      _server(std::move(server)),
      _probeWindow(probeWindow),
      _commands(settings.redis, QStringLiteral("commands")),
      _subscriber(settings.redis, QStringLiteral("messages")),
      _claims(_commands, _instanceId),
      _nextHandle(firstRemoteHandle) {
    // The subscription also serves as a sign of life: the other instances count the subscribers of
    // this channel in _checkInstances().
    _subscriber.subscribe(instanceChannel(_instanceId));
    connect(&_subscriber, &RedisConnection::message, this,
            [this](const QByteArray&, const QByteArray& payload) { _receive(payload); });
    connect(&_claims, &DeviceClaims::lost, this, [this](ConnectionId connection) {
        writeLogLine(QStringLiteral("connection %1: its device ID is now held on another instance")
                         .arg(connection));
        _server.drop(connection);
    });
    connect(&_instanceCheck, &QTimer::timeout, this, &BrokerCluster::_checkInstances);
}

void BrokerCluster::start() {
    writeLogLine(QStringLiteral("cluster instance %1").arg(_instanceId));
    _commands.open();
    _subscriber.open();
    _instanceCheck.start(instanceCheckInterval);
}

// To be called after the router has handled input, since the router only queues claims and
// look-ups. Attempt 0 marks a claim that may still have its holder probed.
void BrokerCluster::takeWork() {
    for (const ClaimRequest& claim : _router.takeClaims()) {
        _claim(claim.connection, claim.deviceId, 0);
    }
    for (const HostLookup& lookup : _router.takeLookups()) {
        _lookUp(lookup);
    }
}

// The callback runs when Redis has answered, so it carries its own copies of the ID and the
// attempt number.
void BrokerCluster::_claim(ConnectionId connection, const QString& deviceId, int attempt) {
    _claims.claim(connection, deviceId,
                  [this, connection, deviceId, attempt](const DeviceClaims::ClaimResult& result) {
                      _onClaim(connection, deviceId, attempt, result);
                  });
}

// Settles a claim or starts the probe of its holder. For example, attempt 0 finds the ID held on
// another instance and a probe goes out; if the answer is `released`, attempt 1 claims again, and
// if the ID is held even then, the host is refused.
void BrokerCluster::_onClaim(ConnectionId connection, const QString& deviceId, int attempt,
                             const DeviceClaims::ClaimResult& result) {
    // After a timeout the entry of the previous attempt is still there; the claim's result
    // replaces it.
    _waiting.erase(connection);
    switch (result.outcome) {
        case DeviceClaims::Outcome::claimed:
            _server.route(_router.handleClaimed(connection));
            break;
        case DeviceClaims::Outcome::unavailable:
            _server.route(_router.handleClaimRefused(connection, refusal::registryUnavailable));
            break;
        case DeviceClaims::Outcome::held:
            // The holder may be a host that lost its network and came back here: its instance
            // probes it, and the ID is given up when it does not answer. Once only.
            if (attempt > 0 || !result.holder) {
                _server.route(_router.handleClaimRefused(connection, refusal::deviceIdInUse));
                break;
            }
            // The holder's instance is noted so that _answerClaimant() accepts an answer from it
            // alone, and _instanceGone() can find the claim.
            _waiting.emplace(connection, Waiting{deviceId, result.holder->instanceId(), attempt});
            _publish(result.holder->instanceId(),
                     ClusterEnvelope::probe(_instanceId, result.holder->connection(), deviceId,
                                            connection));
            // Covers an answer that never comes: with a probe window of 5 s the claim is repeated
            // after 7 s. If the answer came in time, the entry is gone and the timer does nothing.
            QTimer::singleShot(_probeWindow + probeAnswerMargin, this, [this, connection] {
                if (const auto waiting = _waiting.find(connection); waiting != _waiting.end()) {
                    _claim(connection, waiting->second.deviceId, waiting->second.attempt + 1);
                }
            });
            break;
    }
}

// The viewer is checked in the callback because it may have left during the look-up. A holder on
// this very instance counts as not found, since requests are passed only to other instances.
void BrokerCluster::_lookUp(const HostLookup& lookup) {
    _claims.findHolder(lookup.targetId, [this, lookup](const std::optional<ClaimHolder>& holder) {
        const std::optional<Registration> viewer = _router.registrationOf(lookup.viewer);
        if (!viewer) {
            return;
        }
        if (!holder || holder->instanceId() == _instanceId) {
            _server.route(_router.handleHostNotFound(lookup.viewer));
            return;
        }
        writeLogLine(QStringLiteral("connection %1: request for %2 passed to instance %3")
                         .arg(lookup.viewer)
                         .arg(lookup.targetId, holder->instanceId()));
        // One entry per viewer, the latest request replacing an earlier one. It lets
        // _instanceGone() answer the viewer if that instance disappears before it does.
        _requests.insert_or_assign(lookup.viewer, holder->instanceId());
        _publish(holder->instanceId(),
                 ClusterEnvelope::deliver(_instanceId, holder->connection(),
                                          EnvelopeSender{lookup.viewer, *viewer}, lookup.request));
    });
}

// Translates the local handle back into the instance and the connection ID used there, then
// publishes the message to that instance.
void BrokerCluster::forward(const Delivery& delivery) {
    const auto remote = _remotes.find(delivery.to());
    if (remote == _remotes.end()) {
        return;
    }
    // A sender that has just left still names itself, so that its session ends there too.
    std::optional<EnvelopeSender> sender;
    // Only this instance's own connections are named as senders; a handle would mean nothing to
    // the receiver.
    if (delivery.from() && !isRemote(delivery.from())) {
        sender = EnvelopeSender{delivery.from(), _router.registrationOf(delivery.from())};
    }
    _publish(remote->second.first, ClusterEnvelope::deliver(_instanceId, remote->second.second,
                                                            sender, delivery.message()));
    // Comes last, as it may erase the entry `remote` points to.
    _forgetIfIdle(delivery.to());
}

// Clears what is kept for a connection of this instance, so that later answers and timers find
// nothing to act on, and tells those who asked about it that the ID is free.
void BrokerCluster::connectionClosed(ConnectionId connection) {
    _claims.release(connection);
    _waiting.erase(connection);
    _requests.erase(connection);
    // Published after the release, on the same connection to Redis: the claimants find the ID
    // free when they claim again.
    if (const auto probed = _probers.find(connection); probed != _probers.end()) {
        for (const Prober& prober : probed->second) {
            _publish(prober.instanceId, ClusterEnvelope::answer(ClusterEnvelope::Kind::released,
                                                                _instanceId, prober.claimant));
        }
        _probers.erase(probed);
    }
}

// One sign of life answers everyone who asked meanwhile. Removing the list makes the next request
// start a new probe.
void BrokerCluster::probeAnswered(ConnectionId host) {
    if (const auto probed = _probers.find(host); probed != _probers.end()) {
        for (const Prober& prober : probed->second) {
            _publish(prober.instanceId, ClusterEnvelope::answer(ClusterEnvelope::Kind::alive,
                                                                _instanceId, prober.claimant));
        }
        _probers.erase(probed);
    }
}

// Redis does not store published messages: one sent while nobody is subscribed to the channel is
// lost, and nothing here waits for a receipt.
void BrokerCluster::_publish(const QString& instanceId, const ClusterEnvelope& envelope) {
    _commands.command({"PUBLISH", instanceChannel(instanceId), envelope.encode()});
}

// Entry point for everything the other instances send. A Failure thrown while handling a message
// costs that message alone.
void BrokerCluster::_receive(const QByteArray& payload) {
    try {
        const ClusterEnvelope envelope = ClusterEnvelope::decode(payload);
        // The name is used to address the answers and to key the handles; taking this instance's
        // own would give its own connections remote handles.
        if (!isInstanceName(envelope.instanceId()) || envelope.instanceId() == _instanceId) {
            throw FormatError(QStringLiteral("A message names no other instance."));
        }
        switch (envelope.kind()) {
            case ClusterEnvelope::Kind::deliver:
                _receiveDelivery(envelope);
                break;
            case ClusterEnvelope::Kind::probe:
                _receiveProbe(envelope);
                break;
            case ClusterEnvelope::Kind::alive:
            case ClusterEnvelope::Kind::released:
                _answerClaimant(envelope);
                break;
        }
    } catch (const Failure& failure) {
        writeLogLine(QStringLiteral("a message from another instance was dropped: %1")
                         .arg(failure.message()));
    }
}

void BrokerCluster::_receiveDelivery(const ClusterEnvelope& envelope) {
    // Only to this instance's own connections: a handle of another instance's is never a
    // recipient here.
    if (isRemote(envelope.to())) {
        return;
    }
    const std::optional<wire::MessageType> type = wire::typeOf(envelope.message());
    // Either type settles the viewer's request, so the loss of the host's instance later must not
    // answer it a second time.
    if (type == wire::MessageType::pending || type == wire::MessageType::error) {
        _requests.erase(envelope.to());
    }
    // 0 stands for a sender that is not named or cannot be given a handle; handleRemote() then
    // passes on errors only.
    const ConnectionId from =
        envelope.sender() ? _handleOf(envelope.instanceId(), *envelope.sender()) : 0;
    _server.route(_router.handleRemote(from, envelope.to(), envelope.message()));
    // Checked after routing, when the message has had its effect: a sender left without a session,
    // as after a refused request, needs no handle any more.
    if (from) {
        _forgetIfIdle(from);
    }
}

// Answers whether the connection named in a claim still holds the ID. There are three cases:
// claimed but not yet registered with the router, no longer held, and registered, where the host
// itself has to be asked.
void BrokerCluster::_receiveProbe(const ClusterEnvelope& envelope) {
    const Prober prober{envelope.instanceId(), envelope.claimant()};
    if (_router.hostOf(envelope.deviceId()) != envelope.to() && _claims.holds(envelope.to())) {
        // Its registration is on the way: it is alive.
        _publish(prober.instanceId, ClusterEnvelope::answer(ClusterEnvelope::Kind::alive,
                                                            _instanceId, prober.claimant));
        return;
    }
    if (_router.hostOf(envelope.deviceId()) != envelope.to()) {
        // Nobody here holds the ID under that claim any more: the claim is stale.
        _claims.releaseStale(envelope.deviceId(), envelope.to());
        // Sent after the release, so that the claimant's next attempt finds the ID free.
        _publish(prober.instanceId, ClusterEnvelope::answer(ClusterEnvelope::Kind::released,
                                                            _instanceId, prober.claimant));
        return;
    }
    std::vector<Prober>& probers = _probers[envelope.to()];
    probers.push_back(prober);
    // Only the first request starts a probe. A second one arriving meanwhile makes the size 2 and
    // just waits for the same result, from probeAnswered() or connectionClosed().
    if (probers.size() == 1) {
        _server.probe(envelope.to());
    }
}

// An answer that comes after the claim was settled, or from an instance other than the one asked,
// is ignored.
void BrokerCluster::_answerClaimant(const ClusterEnvelope& envelope) {
    const auto waiting = _waiting.find(envelope.to());
    if (waiting == _waiting.end() || waiting->second.holderInstance != envelope.instanceId()) {
        return;
    }
    // Copied because the entry is erased before the claim is repeated.
    const Waiting claim = waiting->second;
    _waiting.erase(waiting);
    if (envelope.kind() == ClusterEnvelope::Kind::alive) {
        _server.route(_router.handleClaimRefused(envelope.to(), refusal::deviceIdInUse));
    } else {
        _claim(envelope.to(), claim.deviceId, claim.attempt + 1);
    }
}

// Gives the same remote connection the same handle for as long as it is known. Only a new one
// needs a registration, so a sender that has just left is still recognised and can end its
// session. _handles and _remotes mirror each other and must change together.
ConnectionId BrokerCluster::_handleOf(const QString& instanceId, const EnvelopeSender& sender) {
    const RemoteKey key{instanceId, sender.connection};
    if (const auto known = _handles.find(key); known != _handles.end()) {
        return known->second;
    }
    if (!sender.registration) {
        return 0;
    }
    const ConnectionId handle = _nextHandle++;
    _handles.emplace(key, handle);
    _remotes.emplace(handle, key);
    _router.addRemote(handle, *sender.registration);
    return handle;
}

// This instance's own connection IDs may be passed too; they are left alone.
void BrokerCluster::_forgetIfIdle(ConnectionId handle) {
    if (isRemote(handle) && !_router.takesPartInSessions(handle)) {
        _forget(handle);
    }
}

void BrokerCluster::_forget(ConnectionId handle) {
    const auto remote = _remotes.find(handle);
    if (remote == _remotes.end()) {
        return;
    }
    // The key lives in the _remotes entry, so _handles is cleared first. Both are cleared before
    // the router closes the handle, so that nothing is published back to the connection being
    // forgotten.
    _handles.erase(remote->second);
    _remotes.erase(remote);
    _server.route(_router.handleClosed(handle));
}

// Asks Redis how many subscribers the channels of the instances in use have; an instance nobody
// here depends on is not checked. The set names each instance once and fixes the order in which
// the reply is read.
void BrokerCluster::_checkInstances() {
    std::set<QString> instances;
    for (const auto& [handle, remote] : _remotes) {
        instances.insert(remote.first);
    }
    for (const auto& [claimant, waiting] : _waiting) {
        instances.insert(waiting.holderInstance);
    }
    for (const auto& [viewer, instance] : _requests) {
        instances.insert(instance);
    }
    if (instances.empty() || !_commands.isReady()) {
        return;
    }
    QList<QByteArray> arguments{"PUBSUB", "NUMSUB"};
    for (const QString& instance : instances) {
        arguments.append(instanceChannel(instance));
    }
    // The callback keeps its own copy of the set, as the maps may have changed by the time the
    // reply comes.
    _commands.command(arguments, [this, instances](const std::optional<RedisReply>& reply) {
        if (!reply || reply->kind() != RedisReply::Kind::array ||
            reply->elements().size() != 2 * instances.size()) {
            return;  // Redis cannot tell now; nobody is taken for gone on that
        }
        auto instance = instances.begin();
        // The reply alternates channel and count in the order asked. For instances A and B, index
        // 1 is A's count and index 3 is B's, and a count of 0 means that instance no longer
        // listens.
        for (std::size_t i = 1; i < reply->elements().size(); i += 2, ++instance) {
            if (reply->elements()[i].integer() == 0) {
                _instanceGone(*instance);
            }
        }
    });
}

// Settles everything that waited on the instance: its connections are closed in the router, claims
// against it are repeated and open requests are answered. Each group is collected first, because
// settling an entry changes the map being walked.
void BrokerCluster::_instanceGone(const QString& instanceId) {
    writeLogLine(QStringLiteral("cluster instance %1 is gone").arg(instanceId));
    std::vector<ConnectionId> handles;
    for (const auto& [handle, remote] : _remotes) {
        if (remote.first == instanceId) {
            handles.push_back(handle);
        }
    }
    for (const ConnectionId handle : handles) {
        _forget(handle);
    }
    std::vector<std::pair<ConnectionId, Waiting>> claimants;
    for (const auto& [claimant, waiting] : _waiting) {
        if (waiting.holderInstance == instanceId) {
            claimants.emplace_back(claimant, waiting);
        }
    }
    for (const auto& [claimant, waiting] : claimants) {
        _waiting.erase(claimant);
        // The higher attempt number makes this the last try: if the ID is still held, the host is
        // refused without another probe.
        _claim(claimant, waiting.deviceId, waiting.attempt + 1);
    }
    // A request that instance never answered: its host went with it.
    std::vector<ConnectionId> viewers;
    for (const auto& [viewer, instance] : _requests) {
        if (instance == instanceId) {
            viewers.push_back(viewer);
        }
    }
    for (const ConnectionId viewer : viewers) {
        _requests.erase(viewer);
        _server.route(_router.handleHostNotFound(viewer));
    }
}

}  // namespace norvu::broker
