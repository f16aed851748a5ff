/*
 * Starts a private redis-server, then the broker instances pointed at it, and returns from the
 * constructor only once Redis counts as many subscribed channels as there are instances. Both
 * waits run the event loop through waitUntil, which throws at its limit.
 */
#include "support/broker_cluster_processes.h"

#include "support/event_wait.h"

#include <QTcpServer>

#include <stdexcept>

namespace norvu::bench {

namespace {

// Port 0 lets the system choose; the probe closes on return, which frees the port for redis-server
// to bind.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// How many instances are subscribed to their channels, as Redis counts them.
int subscribedInstances(quint16 port) {
    QProcess cli;
    cli.start(QStringLiteral("redis-cli"),
              {"-p", QString::number(port), "PUBSUB", "CHANNELS", "norvu:instance:*"});
    cli.waitForFinished();
    const QByteArray channels = cli.readAllStandardOutput().trimmed();
    // One channel per line: "a\nb" has one line break and counts as 2. Empty output needs its own
    // case, or it would count as 1.
    return channels.isEmpty() ? 0 : static_cast<int>(channels.count('\n') + 1);
}

}  // namespace

BrokerClusterProcesses::BrokerClusterProcesses(const QString& brokerPath, int instances,
                                               const QStringList& brokerArguments)
    : _redisPort(freePort()) {
    _redis.start(QStringLiteral("redis-server"), {"--port", QString::number(_redisPort), "--bind",
                                                  "127.0.0.1", "--save", "", "--appendonly", "no"});
    QByteArray output;
    waitUntil(
        [&] {
            // Output is gathered across checks, as the line may arrive in pieces. An exited
            // process also ends the wait, so a failed start is reported at once and not after the
            // whole limit.
            output += _redis.readAllStandardOutput();
            return output.contains("Ready to accept connections") ||
                   _redis.state() == QProcess::NotRunning;
        },
        "redis-server did not start");
    if (_redis.state() == QProcess::NotRunning) {
        throw std::runtime_error("redis-server did not start");
    }
    for (int i = 0; i < instances; ++i) {
        _instances.push_back(std::make_unique<ServerProcess>(
            brokerPath,
            brokerArguments + QStringList{"--cluster",
                                          QStringLiteral("redis://127.0.0.1:%1").arg(_redisPort),
                                          "--instance-name", QStringLiteral("bench%1").arg(i)}));
    }
    waitUntil([this, instances] { return subscribedInstances(_redisPort) == instances; },
              "the broker instances did not reach Redis");
}

BrokerClusterProcesses::~BrokerClusterProcesses() {
    // The instances go first, while their Redis still runs.
    _instances.clear();
    _redis.kill();
    _redis.waitForFinished();
}

}  // namespace norvu::bench
