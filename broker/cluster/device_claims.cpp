#include "device_claims.h"

#include "broker_log.h"

#include <algorithm>
#include <chrono>

namespace norvu::broker {

namespace {

using namespace std::chrono_literals;

// A claim runs out this long after its instance last renewed it, so an instance that vanished
// without Redis noticing (its machine lost) frees its IDs within seconds. Renewed three times
// per lease, so one late renewal loses nothing.
constexpr std::chrono::milliseconds lease = 6s;
constexpr std::chrono::milliseconds renewalInterval = lease / 3;
// Claims renewed per script run, so one run never holds Redis for long.
constexpr std::size_t renewalBatch = 500;

QByteArray leaseText() {
    return QByteArray::number(static_cast<qlonglong>(lease.count()));
}

// KEYS[1] the claim; ARGV: this claim's value, the lease, this instance's ID, the channel prefix.
// Takes the ID unless a live connection of another instance holds it, and then returns that
// holder. An instance is live while it is subscribed to its channel: Redis notices at once when
// its process goes.
const QByteArray claimScript = QByteArrayLiteral(R"lua(
local current = redis.call('GET', KEYS[1])
if current and current ~= ARGV[1] then
    local owner = string.match(current, '^(%S+) ')
    if owner and owner ~= ARGV[3]
        and redis.call('PUBSUB', 'NUMSUB', ARGV[4] .. owner)[2] > 0 then
        return current
    end
end
redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2])
return false
)lua");

// KEYS[1] the claim; ARGV: the channel prefix. The holder, when its instance is live.
const QByteArray holderScript = QByteArrayLiteral(R"lua(
local current = redis.call('GET', KEYS[1])
if not current then
    return false
end
local owner = string.match(current, '^(%S+) ')
if owner and redis.call('PUBSUB', 'NUMSUB', ARGV[1] .. owner)[2] > 0 then
    return current
end
return false
)lua");

// KEYS[1] the claim; ARGV[1] this claim's value. Deletes only this claim, never a newer one.
const QByteArray releaseScript = QByteArrayLiteral(R"lua(
if redis.call('GET', KEYS[1]) == ARGV[1] then
    return redis.call('DEL', KEYS[1])
end
return 0
)lua");

// KEYS the claims; ARGV: the lease, then each claim's value. Renews them, sets again those Redis
// lost (a restart), and returns the positions of those another instance holds now.
const QByteArray renewScript = QByteArrayLiteral(R"lua(
local lost = {}
for i, key in ipairs(KEYS) do
    local current = redis.call('GET', key)
    if current and current ~= ARGV[i + 1] then
        lost[#lost + 1] = i
    else
        redis.call('SET', key, ARGV[i + 1], 'PX', ARGV[1])
    end
end
return lost
)lua");

}  // namespace

DeviceClaims::DeviceClaims(RedisConnection& redis, QString instanceId, QObject* parent)
    : QObject(parent), _redis(redis), _instanceId(std::move(instanceId)) {
    connect(&_renewal, &QTimer::timeout, this, &DeviceClaims::_renew);
    connect(&_redis, &RedisConnection::ready, this, &DeviceClaims::_renew);
    _renewal.start(renewalInterval);
}

void DeviceClaims::claim(ConnectionId connection, const QString& deviceId,
                         std::function<void(ClaimResult)> done) {
    const QByteArray value = ClaimHolder(_instanceId, connection).value();
    _inFlight.insert_or_assign(connection, deviceId);
    _redis.command(
        {"EVAL", claimScript, "1", claimKey(deviceId), value, leaseText(), _instanceId.toUtf8(),
         instanceChannelPrefix()},
        [this, connection, done = std::move(done)](const std::optional<RedisReply>& reply) {
            const auto claim = _inFlight.find(connection);
            if (claim == _inFlight.end()) {
                return;  // released while in flight
            }
            const QString deviceId = claim->second;
            _inFlight.erase(claim);
            if (!reply || reply->isError()) {
                if (reply) {
                    writeLogLine(QStringLiteral("a claim failed in Redis: %1")
                                     .arg(QString::fromUtf8(reply->text())));
                }
                done({Outcome::unavailable, std::nullopt});
            } else if (reply->kind() == RedisReply::Kind::nil) {
                _claims.insert_or_assign(connection, deviceId);
                done({Outcome::claimed, std::nullopt});
            } else {
                done({Outcome::held, ClaimHolder::parse(reply->text())});
            }
        });
}

void DeviceClaims::release(ConnectionId connection) {
    for (auto* claims : {&_claims, &_inFlight}) {
        if (const auto claim = claims->find(connection); claim != claims->end()) {
            // After a claim in flight, on the same connection: Redis runs them in order.
            _redis.command({"EVAL", releaseScript, "1", claimKey(claim->second),
                            ClaimHolder(_instanceId, connection).value()});
            claims->erase(claim);
        }
    }
}

void DeviceClaims::releaseStale(const QString& deviceId, ConnectionId connection) {
    _redis.command({"EVAL", releaseScript, "1", claimKey(deviceId),
                    ClaimHolder(_instanceId, connection).value()});
}

void DeviceClaims::findHolder(const QString& deviceId,
                              std::function<void(std::optional<ClaimHolder>)> done) {
    _redis.command({"EVAL", holderScript, "1", claimKey(deviceId), instanceChannelPrefix()},
                   [done = std::move(done)](const std::optional<RedisReply>& reply) {
                       if (reply && reply->kind() == RedisReply::Kind::text) {
                           done(ClaimHolder::parse(reply->text()));
                       } else {
                           done(std::nullopt);
                       }
                   });
}

void DeviceClaims::_renew() {
    if (!_redis.isReady()) {
        return;
    }
    auto claim = _claims.begin();
    while (claim != _claims.end()) {
        std::vector<ConnectionId> batch;
        QList<QByteArray> keys;
        QList<QByteArray> values;
        for (; claim != _claims.end() && batch.size() < renewalBatch; ++claim) {
            batch.push_back(claim->first);
            keys.append(claimKey(claim->second));
            values.append(ClaimHolder(_instanceId, claim->first).value());
        }
        const QList<QByteArray> arguments =
            QList<QByteArray>{"EVAL", renewScript, QByteArray::number(keys.size())} + keys +
            QList<QByteArray>{leaseText()} + values;
        _redis.command(arguments, [this, batch](const std::optional<RedisReply>& reply) {
            if (!reply || reply->kind() != RedisReply::Kind::array) {
                return;
            }
            for (const RedisReply& position : reply->elements()) {
                const ConnectionId connection =
                    batch.at(static_cast<std::size_t>(std::clamp<long long>(
                        position.integer() - 1, 0, static_cast<long long>(batch.size()) - 1)));
                if (_claims.erase(connection) > 0) {
                    emit lost(connection);
                }
            }
        });
    }
}

}  // namespace norvu::broker
