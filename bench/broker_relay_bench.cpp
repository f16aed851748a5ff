// How fast norvu_broker relays session messages between many host/viewer pairs, beside a plain
// QWebSocketServer echo measured in the same run as the reference. Both servers run as separate
// processes on loopback; every pair keeps one message in flight, so the figures show the
// server's cost per hop rather than the clients' sending speed. The same pairs with each viewer
// on one instance of a broker cluster and its host on another are measured beside them.
#include "base/broker_protocol.h"
#include "base/json_codec.h"
#include "support/broker_cluster_processes.h"
#include "support/echo_server.h"
#include "support/event_wait.h"
#include "support/run_once.h"
#include "support/server_process.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace std::chrono_literals;
using norvu::bench::BrokerClusterProcesses;
using norvu::bench::echoServerFlag;
using norvu::bench::ServerProcess;
using norvu::bench::waitUntil;
using Clock = std::chrono::steady_clock;

// Each pair has one message under way, so this is also the number of messages in flight.
constexpr int pairCount = 50;
// Messages arriving in this first stretch keep the loops turning but are not counted.
constexpr auto warmUp = 300ms;
constexpr auto measured = 2s;

QString jsonText(const QCborMap& map) {
    return QString::fromUtf8(norvu::encodeJson(map));
}

// A client socket whose messages go to `onText`, or to its inbox while no handler is set.
class BenchClient {
  public:
    // Starts connecting and returns at once; waitForOpen does the waiting. The handler captures
    // this, so a client must stay at one address.
    explicit BenchClient(const QUrl& url) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            onText ? onText(text) : inbox.push_back(text);
        });
        socket.open(url);
    }

    // Removes the oldest queued message, waiting for one when the inbox is empty. It works only
    // while onText is unset, since a handler keeps messages out of the inbox. Text that is not a
    // JSON object comes back as an empty map.
    QCborMap take() {
        waitUntil([this] { return !inbox.empty(); }, "no answer from the server");
        const QString text = inbox.front();
        inbox.pop_front();
        return norvu::decodeJsonObject(text.toUtf8()).value_or(QCborMap{});
    }

    QWebSocket socket;
    std::deque<QString> inbox;
    std::function<void(const QString&)> onText;
};

// One closed loop: `sender` sends `payload`, `receiver` gets it, and the next one goes out.
struct Lane {
    // Borrowed from the client lists, which must outlive the lane. Sender and receiver may be the
    // same client, as in the echo run.
    BenchClient* sender;
    BenchClient* receiver;
    QString payload;
    // When the message now in flight was sent. One slot is enough, because the next message leaves
    // only after this one has arrived.
    Clock::time_point sentAt;
};

// Delays run from the send at one client to the arrival at the other; both ends live in this
// process and read the same clock.
struct Figures {
    double messagesPerSecond = 0;
    double p50Micros = 0;
    double p99Micros = 0;
};

// Picks the value at the rank rounded down: for 1000 values and 0.99 that is index 989. The values
// must not be empty. They are reordered but not changed, so further calls on the same vector stay
// correct.
double percentile(std::vector<double>& values, double fraction) {
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                     values.end());
    return values[index];
}

// Runs all lanes on one event loop: each arrival records its delay and sends that lane's next
// message. The handlers hold references to the lanes, so the vector must not grow or move
// meanwhile.
Figures driveLanes(std::vector<Lane>& lanes) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point measureFrom = start + warmUp;
    const Clock::time_point end = measureFrom + measured;
    std::vector<double> delays;
    for (Lane& lane : lanes) {
        lane.receiver->onText = [&lane, &delays, measureFrom, end](const QString&) {
            const Clock::time_point now = Clock::now();
            if (now >= measureFrom && now < end) {
                delays.push_back(
                    std::chrono::duration<double, std::micro>(now - lane.sentAt).count());
            }
            // Past the end nothing more is sent, so each loop stops by itself at its next arrival.
            if (now < end) {
                lane.sentAt = now;
                lane.sender->socket.sendTextMessage(lane.payload);
            }
        };
        lane.sentAt = Clock::now();
        lane.sender->socket.sendTextMessage(lane.payload);
    }
    QEventLoop loop;
    // The extra 200 ms let messages still under way arrive while their handlers are set. Rounding
    // up keeps the loop from quitting before the end.
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()) + 200ms,
                       &loop, &QEventLoop::quit);
    loop.exec();
    for (Lane& lane : lanes) {
        // The handlers refer to the local delays, so they must be gone before this function
        // returns.
        lane.receiver->onText = nullptr;
    }
    // percentile needs at least one value.
    if (delays.empty()) {
        throw std::runtime_error("nothing was relayed");
    }
    // Only the measured window counts: 100,000 delays over 2 s make 50,000 messages per second.
    const double seconds = std::chrono::duration<double>(measured).count();
    return {static_cast<double>(delays.size()) / seconds, percentile(delays, 0.50),
            percentile(delays, 0.99)};
}

void waitForOpen(const std::vector<std::unique_ptr<BenchClient>>& clients) {
    waitUntil(
        [&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto& client) {
                return client->socket.state() == QAbstractSocket::ConnectedState;
            });
        },
        "clients could not connect");
}

std::vector<std::unique_ptr<BenchClient>> connectClients(const QUrl& url, int count) {
    std::vector<std::unique_ptr<BenchClient>> clients;
    // All sockets start connecting before the wait, so the connections are set up side by side.
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<BenchClient>(url));
    }
    waitForOpen(clients);
    return clients;
}

// A key given twice keeps its last value.
QCborMap message(std::initializer_list<std::pair<QString, QCborValue>> members) {
    QCborMap map;
    for (const auto& [key, value] : members) {
        map.insert(key, value);
    }
    return map;
}

// The broker and echo payloads both wrap this candidate, so the two runs send messages of much the
// same kind.
QCborMap candidate() {
    return message({{"candidate",
                     "candidate:842163049 1 udp 1677729535 192.0.2.7 61665 typ srflx "
                     "raddr 10.0.0.7 rport 61665 generation 0 ufrag EsAw"},
                    {"sdpMid", "0"},
                    {"sdpMLineIndex", 0}});
}

// The index is padded to three digits: "HOST" and 7 give NC-BENCH-HOST-007.
QString deviceId(const char* role, int index) {
    return QStringLiteral("NC-BENCH-%1-%2").arg(QLatin1String(role)).arg(index, 3, 10, QChar('0'));
}

// Registers the pairs, opens one session each and returns the viewer-to-host lanes.
std::vector<Lane> openSessions(std::vector<std::unique_ptr<BenchClient>>& hosts,
                               std::vector<std::unique_ptr<BenchClient>>& viewers) {
    std::vector<Lane> lanes;
    // Both lists must hold at least pairCount clients.
    for (int i = 0; i < pairCount; ++i) {
        hosts[i]->socket.sendTextMessage(
            jsonText(norvu::wire::registration(deviceId("HOST", i), QStringLiteral("host"))));
        viewers[i]->socket.sendTextMessage(
            jsonText(norvu::wire::registration(deviceId("VIEW", i), QStringLiteral("viewer"))));
        // Takes one message from each side after registering, so the viewer's next take yields the
        // one that carries the session ID.
        hosts[i]->take();
        viewers[i]->take();
        viewers[i]->socket.sendTextMessage(jsonText(norvu::wire::request(deviceId("HOST", i))));
        const QString sessionId = viewers[i]->take().value(QStringLiteral("sessionId")).toString();
        // Waiting for the host's message here keeps it from arriving during the run and being
        // counted as a relayed one.
        hosts[i]->take();
        // The payload is encoded once, so the timed loop spends nothing on building JSON.
        lanes.push_back(
            {viewers[i].get(),
             hosts[i].get(),
             jsonText(norvu::wire::inSession(norvu::wire::iceCandidate(candidate()), sessionId)),
             {}});
    }
    return lanes;
}

Figures measureBroker() {
    // Port 0 lets the system pick a free port. The broker is declared before the clients, so it is
    // destroyed after them.
    ServerProcess broker(QStringLiteral(NORVU_BROKER_PATH),
                         {"--listen", "127.0.0.1:0", "--rate-limit", "1000000"});
    auto hosts = connectClients(broker.url(), pairCount);
    auto viewers = connectClients(broker.url(), pairCount);
    std::vector<Lane> lanes = openSessions(hosts, viewers);
    return driveLanes(lanes);
}

// Viewers on one instance of a cluster, their hosts on the other: every message crosses Redis.
Figures measureCluster() {
    const BrokerClusterProcesses cluster(QStringLiteral(NORVU_BROKER_PATH), 2,
                                         {"--listen", "127.0.0.1:0", "--rate-limit", "1000000"});
    // Hosts and viewers must use different instances, or the messages would stay within one
    // broker.
    auto hosts = connectClients(cluster.instance(1).url(), pairCount);
    auto viewers = connectClients(cluster.instance(0).url(), pairCount);
    std::vector<Lane> lanes = openSessions(hosts, viewers);
    return driveLanes(lanes);
}

Figures measureEcho() {
    // Starts this same executable again with a flag that main looks for, so the echo server gets a
    // process of its own like the broker.
    ServerProcess echo(QCoreApplication::applicationFilePath(), {echoServerFlag});
    auto clients = connectClients(echo.url(), pairCount);
    std::vector<Lane> lanes;
    // An echo needs no session, so a fixed ID fills that place in the message.
    const QString payload = jsonText(norvu::wire::inSession(
        norvu::wire::iceCandidate(candidate()), QStringLiteral("0123456789abcdefghijkl")));
    for (auto& client : clients) {
        // An echo returns to its source, so the client is both ends of its lane.
        lanes.push_back({client.get(), client.get(), payload, {}});
    }
    return driveLanes(lanes);
}

void BM_BrokerRelayVersusEcho(benchmark::State& state) {
    Figures relay;
    Figures echo;
    // Without a completed run the figures would still be zero and the ratios meaningless, so no
    // counters are set.
    if (!norvu::bench::runOnce(state, [&] {
            echo = measureEcho();
            relay = measureBroker();
        })) {
        return;
    }
    state.counters["relay_msg/s"] = relay.messagesPerSecond;
    state.counters["echo_msg/s"] = echo.messagesPerSecond;
    // Relay over echo: 40,000 against 50,000 messages per second gives 0.8. For the delay ratios
    // below, a value above 1 means the relay is slower.
    state.counters["rate_ratio"] = relay.messagesPerSecond / echo.messagesPerSecond;
    state.counters["relay_p50_us"] = relay.p50Micros;
    state.counters["echo_p50_us"] = echo.p50Micros;
    state.counters["p50_ratio"] = relay.p50Micros / echo.p50Micros;
    state.counters["relay_p99_us"] = relay.p99Micros;
    state.counters["echo_p99_us"] = echo.p99Micros;
    state.counters["p99_ratio"] = relay.p99Micros / echo.p99Micros;
}
// driveLanes fixes its own duration, so one iteration is set instead of letting the library repeat
// the run.
BENCHMARK(BM_BrokerRelayVersusEcho)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ClusterRelayVersusOneBroker(benchmark::State& state) {
    Figures alone;
    Figures cluster;
    if (!norvu::bench::runOnce(state, [&] {
            alone = measureBroker();
            cluster = measureCluster();
        })) {
        return;
    }
    state.counters["cluster_msg/s"] = cluster.messagesPerSecond;
    state.counters["alone_msg/s"] = alone.messagesPerSecond;
    // The single broker is the divisor, so a value below 1 shows the rate lost by crossing
    // instances.
    state.counters["rate_ratio"] = cluster.messagesPerSecond / alone.messagesPerSecond;
    state.counters["cluster_p50_us"] = cluster.p50Micros;
    state.counters["alone_p50_us"] = alone.p50Micros;
    state.counters["cluster_p99_us"] = cluster.p99Micros;
    state.counters["alone_p99_us"] = alone.p99Micros;
}
BENCHMARK(BM_ClusterRelayVersusOneBroker)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Needed before any socket or event loop, and for applicationFilePath in measureEcho.
    QCoreApplication application(argc, argv);
    // Checked before the benchmark library starts, so the child process only serves echoes and
    // runs no benchmarks.
    if (argc > 1 && qstrcmp(argv[1], echoServerFlag) == 0) {
        return norvu::bench::runEchoServer();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
