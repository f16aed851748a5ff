// How norvu_broker takes a reconnect storm: every device it served connects again at once, as
// after a restart of the broker. The benchmark opens the connections as fast as it can open
// sockets and registers each as a host with its own device ID; it prints the time from the first
// connect to the last "registered", the broker's processor time per registration and its memory
// per idle registered device. The reference in the same run is the plain QWebSocketServer echo of
// the relay benchmark, to which the same connections send the same text and await its echo.
//
// The same storm spread over two instances of a broker cluster (which share a redis-server) is
// measured beside one broker alone, in one run: the cluster's processor time and memory are
// the instances' together, with Redis's shown apart.
//
// The servers run as separate processes; the storm comes from this one, on plain non-blocking
// sockets under epoll with a minimal WebSocket client, so that the client's own cost stays small
// beside the servers'. client_busy is the client's processor time over the storm's time: near 1,
// the client and not the server set the pace.
#include "base/broker_protocol.h"
#include "base/device_id.h"
#include "base/json_codec.h"
#include "support/broker_cluster_processes.h"
#include "support/echo_server.h"
#include "support/open_file_limit.h"
#include "support/process_usage.h"
#include "support/run_once.h"
#include "support/server_process.h"

#include <QCborMap>
#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using norvu::bench::BrokerClusterProcesses;
using norvu::bench::ProcessUsage;
using norvu::bench::processUsage;
using norvu::bench::ServerProcess;
using Clock = std::chrono::steady_clock;

constexpr auto stormLimit = 60s;
// How long the servers get, after the last answer, to finish what the storm left them.
constexpr auto settle = 500ms;
// Connections opened between two looks at the ones already open, so that early connections are
// served while later ones are still being opened.
constexpr int openBurst = 64;

// A distinct valid device ID per index: "STRM" and the index in nine symbols of the alphabet.
QString stormDeviceId(int index) {
    QString symbols = QStringLiteral("STRM");
    for (int digit = 8; digit >= 0; --digit) {
        symbols += QLatin1Char(norvu::DeviceId::alphabet[(quint64(index) >> (5 * digit)) & 31]);
    }
    return norvu::DeviceId::fromSymbols(symbols).text();
}

QByteArray registrationText(int index) {
    return norvu::encodeJson(
        norvu::wire::registration(stormDeviceId(index), QStringLiteral("host")));
}

// A client frame: final, masked, with a payload short enough for the one-byte length.
QByteArray maskedFrame(quint8 opcode, QByteArrayView payload) {
    if (payload.size() > 125) {
        throw std::logic_error("the storm client sends short frames only");
    }
    const char mask[4] = {0x5a, 0x13, 0x77, 0x2c};
    QByteArray frame;
    frame.append(static_cast<char>(0x80 | opcode));
    frame.append(static_cast<char>(0x80 | payload.size()));
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i) {
        frame.append(static_cast<char>(payload[i] ^ mask[i % 4]));
    }
    return frame;
}

struct Frame {
    quint8 opcode;
    QByteArray payload;
};

// Takes the first whole server frame (never masked) off `buffer`; none while it is incomplete.
std::optional<Frame> takeFrame(QByteArray& buffer) {
    if (buffer.size() < 2) {
        return std::nullopt;
    }
    const auto byte = [&buffer](qsizetype i) { return static_cast<quint8>(buffer[i]); };
    qsizetype header = 2;
    quint64 length = byte(1) & 0x7f;
    if (length >= 126) {
        const int lengthBytes = length == 126 ? 2 : 8;
        if (buffer.size() < 2 + lengthBytes) {
            return std::nullopt;
        }
        length = 0;
        for (int i = 0; i < lengthBytes; ++i) {
            length = (length << 8) | byte(2 + i);
        }
        header += lengthBytes;
    }
    if (static_cast<quint64>(buffer.size() - header) < length) {
        return std::nullopt;
    }
    Frame frame{static_cast<quint8>(byte(0) & 0x0f),
                buffer.mid(header, static_cast<qsizetype>(length))};
    buffer.remove(0, header + static_cast<qsizetype>(length));
    return frame;
}

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct StormResult {
    double seconds = 0;  // from the first connect to the last answer
    double clientProcessorSeconds = 0;
};

// Opens `count` WebSocket connections to a loopback server at once, sends each its first text
// and waits until every one has its answer; the connections then stay open, idle, until the
// client is destroyed. It answers pings, as a real device would.
class StormClient {
  public:
    using IsAnswer = std::function<bool(int index, const QByteArray& text)>;

    // Connection i goes to urls[i % urls.size()].
    StormClient(QList<QUrl> urls, std::function<QByteArray(int)> firstText, IsAnswer isAnswer)
        : _urls(std::move(urls)),
          _firstText(std::move(firstText)),
          _isAnswer(std::move(isAnswer)),
          _epoll(::epoll_create1(0)) {}
    ~StormClient() {
        for (const Link& link : _links) {
            ::close(link.fd);
        }
        ::close(_epoll);
    }
    StormClient(const StormClient&) = delete;
    StormClient& operator=(const StormClient&) = delete;

    // Throws std::runtime_error when a connection fails or the storm outlasts its limit.
    StormResult run(int count) {
        _links.reserve(static_cast<size_t>(count));
        const double processorBefore = processorSeconds();
        const Clock::time_point start = Clock::now();
        Clock::time_point lastAnswer = start;
        int answered = 0;
        std::vector<epoll_event> events(1024);
        while (answered < count) {
            const bool opening = static_cast<int>(_links.size()) < count;
            for (int i = 0; opening && i < openBurst && static_cast<int>(_links.size()) < count;
                 ++i) {
                _open();
            }
            const int ready = ::epoll_wait(_epoll, events.data(), static_cast<int>(events.size()),
                                           opening ? 0 : 50);
            for (int i = 0; i < ready; ++i) {
                Link& link = _links[events[i].data.u32];
                if (_serve(link, events[i].events)) {
                    ++answered;
                    lastAnswer = Clock::now();
                }
            }
            if (Clock::now() - start > stormLimit) {
                throw std::runtime_error(std::to_string(answered) + " of " + std::to_string(count) +
                                         " connections answered within the limit");
            }
        }
        return {std::chrono::duration<double>(lastAnswer - start).count(),
                processorSeconds() - processorBefore};
    }

  private:
    enum class Stage { connecting, upgrading, awaitingAnswer, answered };

    struct Link {
        int fd;
        int index;
        Stage stage = Stage::connecting;
        QByteArray received;
    };

    void _open() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            throw std::runtime_error("cannot open a socket: " + std::string(std::strerror(errno)));
        }
        const int index = static_cast<int>(_links.size());
        const QUrl& url = _urls[index % _urls.size()];
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<quint16>(url.port()));
        ::inet_pton(AF_INET, url.host().toLatin1().constData(), &address.sin_addr);
        _links.push_back({fd, index, Stage::connecting, {}});
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            throw std::runtime_error("cannot connect: " + std::string(std::strerror(errno)));
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT;
        event.data.u32 = static_cast<quint32>(index);
        ::epoll_ctl(_epoll, EPOLL_CTL_ADD, fd, &event);
    }

    // Moves the link on as far as what has arrived allows; true when its answer has just come.
    bool _serve(Link& link, quint32 events) {
        if (events & (EPOLLERR | EPOLLHUP)) {
            throw std::runtime_error("a connection failed");
        }
        if (link.stage == Stage::connecting && (events & EPOLLOUT)) {
            const QUrl& url = _urls[link.index % _urls.size()];
            _write(link, QStringLiteral("GET %1 HTTP/1.1\r\nHost: %2:%3\r\nUpgrade: websocket\r\n"
                                        "Connection: Upgrade\r\n"
                                        "Sec-WebSocket-Key: c3Rvcm0gb2YgZGV2aWNlcw==\r\n"
                                        "Sec-WebSocket-Version: 13\r\n\r\n")
                             .arg(url.path(), url.host())
                             .arg(url.port())
                             .toLatin1());
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u32 = static_cast<quint32>(link.index);
            ::epoll_ctl(_epoll, EPOLL_CTL_MOD, link.fd, &event);
            link.stage = Stage::upgrading;
        }
        if (!(events & EPOLLIN) || !_read(link)) {
            return false;
        }
        if (link.stage == Stage::upgrading) {
            const qsizetype end = link.received.indexOf("\r\n\r\n");
            if (end < 0) {
                return false;
            }
            if (!link.received.startsWith("HTTP/1.1 101")) {
                throw std::runtime_error("the server refused the WebSocket upgrade");
            }
            link.received.remove(0, end + 4);
            _write(link, maskedFrame(0x1, _firstText(link.index)));
            link.stage = Stage::awaitingAnswer;
        }
        bool answeredNow = false;
        while (std::optional<Frame> frame = takeFrame(link.received)) {
            if (frame->opcode == 0x9) {
                _write(link, maskedFrame(0xa, frame->payload));
            } else if (frame->opcode == 0x8) {
                throw std::runtime_error("the server closed a connection: " +
                                         frame->payload.mid(2).toStdString());
            } else if (link.stage == Stage::awaitingAnswer && frame->opcode == 0x1 &&
                       _isAnswer(link.index, frame->payload)) {
                link.stage = Stage::answered;
                answeredNow = true;
            }
        }
        return answeredNow;
    }

    // Reads what has arrived; false when nothing had.
    bool _read(Link& link) {
        char chunk[4096];
        bool any = false;
        for (;;) {
            const ssize_t got = ::recv(link.fd, chunk, sizeof chunk, 0);
            if (got > 0) {
                link.received.append(chunk, got);
                any = true;
                continue;
            }
            if (got == 0) {
                throw std::runtime_error("the server closed a connection");
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return any;
            }
            throw std::runtime_error("cannot read: " + std::string(std::strerror(errno)));
        }
    }

    // The texts are short and the socket fresh, so a write either goes whole or means trouble.
    void _write(const Link& link, const QByteArray& bytes) {
        if (::send(link.fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) !=
            bytes.size()) {
            throw std::runtime_error("cannot write to a connection");
        }
    }

    QList<QUrl> _urls;
    std::function<QByteArray(int)> _firstText;
    IsAnswer _isAnswer;
    int _epoll;
    std::vector<Link> _links;  // by index
};

struct Figures {
    double seconds = 0;
    double perSecond = 0;
    double processorMicrosPerDevice = 0;
    double kibPerDevice = 0;
    double clientBusy = 0;  // the client's processor time over the storm's time
    // Processor time over wall time while the registered devices sit idle (only where asked).
    double idleBusy = 0;
};

// How long the idle devices are watched: a few of the cluster's lease renewals.
constexpr auto idleWatch = 6s;

// What the processes used together.
ProcessUsage usageOf(const std::vector<qint64>& pids) {
    ProcessUsage total;
    for (const qint64 pid : pids) {
        const ProcessUsage usage = processUsage(pid);
        total.cpuSeconds += usage.cpuSeconds;
        total.residentBytes += usage.residentBytes;
    }
    return total;
}

// The storm against the servers at `urls`, whose figures are those of the processes `pids`;
// `others`, when given, gets those of the processes `otherPids` (Redis beside a cluster) and
// both get their idle figures.
Figures measure(const QList<QUrl>& urls, const std::vector<qint64>& pids, int count,
                const StormClient::IsAnswer& isAnswer, const std::vector<qint64>& otherPids = {},
                Figures* others = nullptr) {
    StormClient client(urls, registrationText, isAnswer);
    const ProcessUsage before = usageOf(pids);
    const ProcessUsage othersBefore = usageOf(otherPids);
    const StormResult storm = client.run(count);
    std::this_thread::sleep_for(settle);
    const ProcessUsage after = usageOf(pids);
    const ProcessUsage othersAfter = usageOf(otherPids);
    const double devices = count;
    Figures figures{storm.seconds, devices / storm.seconds,
                    (after.cpuSeconds - before.cpuSeconds) * 1e6 / devices,
                    (after.residentBytes - before.residentBytes) / 1024 / devices,
                    storm.clientProcessorSeconds / storm.seconds};
    if (others) {
        others->processorMicrosPerDevice =
            (othersAfter.cpuSeconds - othersBefore.cpuSeconds) * 1e6 / devices;
        others->kibPerDevice =
            (othersAfter.residentBytes - othersBefore.residentBytes) / 1024 / devices;
        std::this_thread::sleep_for(idleWatch);
        const double watched = std::chrono::duration<double>(idleWatch).count();
        figures.idleBusy = (usageOf(pids).cpuSeconds - after.cpuSeconds) / watched;
        others->idleBusy = (usageOf(otherPids).cpuSeconds - othersAfter.cpuSeconds) / watched;
    }
    return figures;
}

bool isRegistered(int, const QByteArray& text) {
    return text.contains("\"type\":\"registered\"");
}

Figures measureBroker(int count) {
    ServerProcess broker(QStringLiteral(NORVU_BROKER_PATH), {"--listen", "127.0.0.1:0"});
    return measure({broker.url()}, {broker.pid()}, count, isRegistered);
}

// Two instances of a cluster, each taking half of the devices; `redis` gets Redis's figures.
Figures measureCluster(int count, Figures& redis) {
    const BrokerClusterProcesses cluster(QStringLiteral(NORVU_BROKER_PATH), 2,
                                         {"--listen", "127.0.0.1:0"});
    return measure({cluster.instance(0).url(), cluster.instance(1).url()},
                   {cluster.instance(0).pid(), cluster.instance(1).pid()}, count, isRegistered,
                   {cluster.redisPid()}, &redis);
}

Figures measureEcho(int count) {
    ServerProcess echo(QCoreApplication::applicationFilePath(), {norvu::bench::echoServerFlag});
    return measure({echo.url()}, {echo.pid()}, count, [](int index, const QByteArray& text) {
        return text == registrationText(index);
    });
}

void BM_BrokerStormVersusEcho(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    norvu::bench::raiseOpenFileLimit();
    Figures broker;
    Figures echo;
    if (!norvu::bench::runOnce(state, [&] {
            echo = measureEcho(count);
            broker = measureBroker(count);
        })) {
        return;
    }
    state.counters["broker_s"] = broker.seconds;
    state.counters["echo_s"] = echo.seconds;
    state.counters["broker_reg/s"] = broker.perSecond;
    state.counters["echo_conn/s"] = echo.perSecond;
    state.counters["rate_ratio"] = broker.perSecond / echo.perSecond;
    state.counters["broker_cpu_us"] = broker.processorMicrosPerDevice;
    state.counters["echo_cpu_us"] = echo.processorMicrosPerDevice;
    state.counters["cpu_ratio"] = broker.processorMicrosPerDevice / echo.processorMicrosPerDevice;
    state.counters["broker_KiB"] = broker.kibPerDevice;
    state.counters["echo_KiB"] = echo.kibPerDevice;
    state.counters["mem_ratio"] = broker.kibPerDevice / echo.kibPerDevice;
    state.counters["client_busy_broker"] = broker.clientBusy;
    state.counters["client_busy_echo"] = echo.clientBusy;
}
BENCHMARK(BM_BrokerStormVersusEcho)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ClusterStormVersusOneBroker(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    norvu::bench::raiseOpenFileLimit();
    Figures alone;
    Figures cluster;
    Figures redis;
    if (!norvu::bench::runOnce(state, [&] {
            alone = measureBroker(count);
            cluster = measureCluster(count, redis);
        })) {
        return;
    }
    state.counters["cluster_s"] = cluster.seconds;
    state.counters["alone_s"] = alone.seconds;
    state.counters["time_ratio"] = cluster.seconds / alone.seconds;
    state.counters["cluster_cpu_us"] = cluster.processorMicrosPerDevice;
    state.counters["redis_cpu_us"] = redis.processorMicrosPerDevice;
    state.counters["alone_cpu_us"] = alone.processorMicrosPerDevice;
    state.counters["cluster_KiB"] = cluster.kibPerDevice;
    state.counters["redis_KiB"] = redis.kibPerDevice;
    state.counters["alone_KiB"] = alone.kibPerDevice;
    state.counters["client_busy_cluster"] = cluster.clientBusy;
    state.counters["cluster_idle_busy"] = cluster.idleBusy;
    state.counters["redis_idle_busy"] = redis.idleBusy;
}
BENCHMARK(BM_ClusterStormVersusOneBroker)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], norvu::bench::echoServerFlag) == 0) {
        return norvu::bench::runEchoServer();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
