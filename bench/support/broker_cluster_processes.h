// A redis-server of the benchmark's own on loopback and instances of the broker joined through
// it as one cluster, each a separate process; all are killed when this goes.
#pragma once

#include "support/server_process.h"

#include <QProcess>
#include <QStringList>

#include <memory>
#include <vector>

namespace norvu::bench {

class BrokerClusterProcesses {
  public:
    // Throws std::runtime_error when Redis or an instance does not come up, or the instances
    // do not reach Redis in time.
    BrokerClusterProcesses(const QString& brokerPath, int instances,
                           const QStringList& brokerArguments);
    ~BrokerClusterProcesses();
    BrokerClusterProcesses(const BrokerClusterProcesses&) = delete;
    BrokerClusterProcesses& operator=(const BrokerClusterProcesses&) = delete;

    const ServerProcess& instance(int index) const { return *_instances.at(index); }
    int size() const { return static_cast<int>(_instances.size()); }
    qint64 redisPid() const { return _redis.processId(); }

  private:
    QProcess _redis;
    quint16 _redisPort = 0;
    std::vector<std::unique_ptr<ServerProcess>> _instances;
};

}  // namespace norvu::bench
