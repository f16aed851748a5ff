// The viewer's half of the session benchmark: asks a host for its screen several times over, each
// session ended once its first picture is shown, then measures what a user of a viewer window
// would feel: the time from the request to the first picture with where it went, the delivered
// frame rate and bit rate over the measured interval of the last session, the delay from the host's
// screen to the viewer (from the time mark that screen_marker paints), and the processor time and
// peak memory of this viewer and, given its process ID, of the host.
//   session_bench --brokers LIST --target ID --screen-width PIXELS [--seconds N] [--sessions N]
//                 [--host-pid PID]
// The password is read from standard input.
#include "screen_mark.h"
#include "session_timeline.h"

#include "base/broker_protocol.h"
#include "composition/platform_dependencies.h"
#include "models/broker_endpoint_configuration.h"
#include "services/remote_session_controller.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using norvu::RemoteSessionController;
using norvu::SessionStage;

// Processor time (user and system) and peak resident memory of a process.
struct ProcessUse {
    double cpuSeconds = 0;
    double peakMegabytes = 0;
};

ProcessUse processUse(const QString& pid) {
    ProcessUse use;
    QFile stat("/proc/" + pid + "/stat");
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command name, which is in parentheses and may hold blanks.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13) {
            use.cpuSeconds =
                double(fields[11].toLongLong() + fields[12].toLongLong()) / sysconf(_SC_CLK_TCK);
        }
    }
    QFile status("/proc/" + pid + "/status");
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                use.peakMegabytes = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
            }
        }
    }
    return use;
}

double percentile(std::vector<qint64> values, double fraction) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return double(values[size_t(fraction * double(values.size() - 1))]);
}

void print(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

// The stages of a session's set-up, each between two events of the timeline.
struct Stage {
    const char* name;
    QString from;
    QString to;
};

// The timeline's events of a broker message.
QString sent(norvu::wire::MessageType type) {
    return QStringLiteral("sent ") + norvu::wire::typeName(type);
}
QString received(norvu::wire::MessageType type) {
    return QStringLiteral("received ") + norvu::wire::typeName(type);
}

using norvu::wire::MessageType;
const Stage stages[] = {
    {"request reaches the host, challenge back", "", received(MessageType::authChallenge)},
    {"viewer's proof", received(MessageType::authChallenge), sent(MessageType::authProof)},
    {"host's check and the user's approval", sent(MessageType::authProof),
     received(MessageType::authResult)},
    {"viewer's offer", received(MessageType::authResult), sent(MessageType::offer)},
    {"host's answer", sent(MessageType::offer), received(MessageType::answer)},
    {"ICE and DTLS", received(MessageType::answer), "connected"},
    {"first picture decoded", "connected", "first frame"},
};

// Far beyond any set-up or end seen, even the first session's portal question on Wayland.
constexpr std::chrono::milliseconds stallLimit{30000};

// The median of all but the first.
double warmMedian(const std::vector<qint64>& values) {
    return percentile(std::vector<qint64>(values.begin() + 1, values.end()), 0.5);
}

class Measurement : public QObject {
  public:
    Measurement(std::shared_ptr<RemoteSessionController> controller,
                std::shared_ptr<norvu::bench::SessionTimeline> timeline, int screenWidth,
                int seconds, int sessions, QString hostPid)
        : _controller(std::move(controller)),
          _timeline(std::move(timeline)),
          _screenWidth(screenWidth),
          _seconds(seconds),
          _sessions(sessions),
          _hostPid(std::move(hostPid)) {
        connect(_controller.get(), &RemoteSessionController::changed, this,
                [this] { _onChanged(); });
        _stall.setSingleShot(true);
        _stall.setInterval(stallLimit);
        connect(&_stall, &QTimer::timeout, this, [this] { _onStall(); });
    }

    void request(const QString& target, const QString& password) {
        _target = target;
        _password = password;
        _startSession();
    }

  private:
    void _startSession() {
        ++_session;
        _firstFrame.invalidate();
        _timeline->start();
        _stallingIn = QStringLiteral("no picture");
        _stall.start();
        _controller->requestZedezarion(_target, _password);
    }

    // A run that hangs says where, so that a rare stall can be found from one run's output.
    void _onStall() {
        print(QStringLiteral("session %1 stalled: %2 %3 s after the request; last event: %4; "
                             "status: %5")
                  .arg(_session)
                  .arg(_stallingIn)
                  .arg(stallLimit.count() / 1000)
                  .arg(_timeline->latest(), _controller->status()));
        QCoreApplication::exit(3);
    }

    void _onChanged() {
        if (_controller->statusIsError() && !_finished) {
            print("failed: " + _controller->status());
            QCoreApplication::exit(2);
            return;
        }
        if (_ending && _controller->stage() == SessionStage::available) {
            _ending.reset();
            // A moment for the host to be ready again; not part of any measurement.
            QTimer::singleShot(300, this, [this] { _startSession(); });
        }
        const auto renderer = _controller->remoteRenderer();
        if (renderer && renderer.get() != _watched) {
            _watched = renderer.get();
            connect(renderer.get(), &norvu::VideoRenderer::frameChanged, this,
                    [this] { _onFrame(); });
        }
    }

    void _onFrame() {
        const auto renderer = _controller->remoteRenderer();
        if (!renderer || _finished) {
            return;
        }
        const qint64 now = norvu::bench::monotonicMilliseconds();
        if (!_firstFrame.isValid()) {
            _firstFrame.start();
            _timeline->mark(QStringLiteral("first frame"));
            _recordSession(*renderer);
            if (_session < _sessions) {
                _stallingIn = QStringLiteral("the session did not end");
                _stall.start();
                _ending = _controller->endSession();
                return;
            }
            _stall.stop();
            _printSetUp();
            _startStatistics = renderer->statistics();
            _startViewer = processUse(QString::number(getpid()));
            _startHost = processUse(_hostPid);
            QTimer::singleShot(_seconds * 1000, this, [this] { _finish(); });
        }
        if (const auto mark = norvu::bench::readMark(renderer->currentFrame(), _screenWidth)) {
            _delays.push_back(norvu::bench::markAge(*mark, now));
        }
    }

    void _recordSession(const norvu::VideoRenderer& renderer) {
        const qint64 total = _timeline->at(QStringLiteral("first frame")).value_or(-1);
        QStringList parts;
        for (size_t index = 0; index < std::size(stages); ++index) {
            const Stage& stage = stages[index];
            const auto from =
                stage.from.isEmpty() ? std::optional<qint64>(0) : _timeline->at(stage.from);
            const auto to = _timeline->at(stage.to);
            const qint64 share = from && to ? *to - *from : -1;
            _stageTimes[index].push_back(share);
            parts.append(QString::number(share));
        }
        _totals.push_back(total);
        print(
            QStringLiteral("session %1: first picture %2 ms after the request, %3x%4 (stages: %5)")
                .arg(_session)
                .arg(total)
                .arg(renderer.videoWidth())
                .arg(renderer.videoHeight())
                .arg(parts.join(QStringLiteral(", "))));
    }

    // The first session starts both processes' WebRTC cold; the others are what a user meets
    // once the program has run a session.
    void _printSetUp() {
        print(QStringLiteral("first picture after the request: median %1 ms over sessions 2-%2, "
                             "first session %3 ms")
                  .arg(warmMedian(_totals))
                  .arg(_sessions)
                  .arg(_totals.front()));
        for (size_t index = 0; index < std::size(stages); ++index) {
            print(QStringLiteral("  %1: median %2 ms")
                      .arg(stages[index].name)
                      .arg(warmMedian(_stageTimes[index])));
        }
    }

    void _finish() {
        _finished = true;
        const auto renderer = _controller->remoteRenderer();
        const double elapsed = _firstFrame.elapsed() / 1000.0;
        const auto statistics =
            renderer ? renderer->statistics() : norvu::VideoRendererStatistics{};
        const double frames = double(statistics.framesDecoded - _startStatistics.framesDecoded);
        const double bytes = double(statistics.bytesReceived - _startStatistics.bytesReceived);
        const ProcessUse viewer = processUse(QString::number(getpid()));
        const ProcessUse host = processUse(_hostPid);
        print(QStringLiteral("frame rate: %1 frames/s over %2 s")
                  .arg(frames / elapsed, 0, 'f', 1)
                  .arg(elapsed, 0, 'f', 1));
        print(QStringLiteral("bit rate: %1 kbit/s").arg(bytes * 8 / elapsed / 1000, 0, 'f', 0));
        print(QStringLiteral("delay: median %1 ms, 95th percentile %2 ms, %3 marks read")
                  .arg(percentile(_delays, 0.5))
                  .arg(percentile(_delays, 0.95))
                  .arg(_delays.size()));
        print(QStringLiteral("viewer: %1 ms CPU per second, peak memory %2 MB")
                  .arg((viewer.cpuSeconds - _startViewer.cpuSeconds) * 1000 / elapsed, 0, 'f', 0)
                  .arg(viewer.peakMegabytes, 0, 'f', 1));
        if (!_hostPid.isEmpty()) {
            print(QStringLiteral("host: %1 ms CPU per second, peak memory %2 MB")
                      .arg((host.cpuSeconds - _startHost.cpuSeconds) * 1000 / elapsed, 0, 'f', 0)
                      .arg(host.peakMegabytes, 0, 'f', 1));
        }
        QCoreApplication::exit(0);
    }

    std::shared_ptr<RemoteSessionController> _controller;
    std::shared_ptr<norvu::bench::SessionTimeline> _timeline;
    const int _screenWidth;
    const int _seconds;
    const int _sessions;
    const QString _hostPid;
    QString _target;
    QString _password;
    int _session = 0;
    std::optional<QCoro::Task<void>> _ending;  // the previous session, while it ends
    std::vector<qint64> _stageTimes[std::size(stages)];
    std::vector<qint64> _totals;  // request to first picture, one for each session
    QElapsedTimer _firstFrame;
    const norvu::VideoRenderer* _watched = nullptr;
    norvu::VideoRendererStatistics _startStatistics;
    ProcessUse _startViewer;
    ProcessUse _startHost;
    std::vector<qint64> _delays;
    bool _finished = false;
    QTimer _stall;
    QString _stallingIn;  // what the stall timer waits for
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"brokers", "Broker endpoints.", "list"},
                       {"target", "The host's device ID.", "id"},
                       {"screen-width", "The host's screen width in pixels.", "pixels"},
                       {"seconds", "Measured interval.", "seconds", "20"},
                       {"sessions", "Sessions set up one after another.", "count", "10"},
                       {"host-pid", "The host's process ID.", "pid"}});
    parser.process(application);
    if (!parser.isSet("brokers") || !parser.isSet("target") || !parser.isSet("screen-width")) {
        std::fprintf(stderr,
                     "usage: session_bench --brokers LIST --target ID --screen-width "
                     "PIXELS [--seconds N] [--host-pid PID] < password\n");
        return 64;
    }
    std::string password;
    std::getline(std::cin, password);

    const auto timeline = std::make_shared<norvu::bench::SessionTimeline>();
    auto dependencies = norvu::platformControllerDependencies();
    dependencies.channelFactory =
        norvu::bench::tracedChannelFactory(dependencies.channelFactory, timeline);
    dependencies.webRtc = norvu::bench::tracedWebRtc(dependencies.webRtc, timeline);
    const auto controller = RemoteSessionController::create(
        std::move(dependencies), norvu::parseBrokerEndpoints(parser.value("brokers")), true);
    Measurement measurement(
        controller, timeline, parser.value("screen-width").toInt(), parser.value("seconds").toInt(),
        std::max(2, parser.value("sessions").toInt()), parser.value("host-pid"));
    const QString target = parser.value("target");
    const QString secret = QString::fromStdString(password);
    QObject::connect(controller.get(), &RemoteSessionController::changed, &measurement,
                     [&, requested = false]() mutable {
                         if (!requested && controller->stage() == SessionStage::available) {
                             requested = true;
                             measurement.request(target, secret);
                         }
                     });
    controller->initialize();
    const int exitCode = application.exec();
    // As a viewer window does when it closes: the host learns at once that the session ended.
    auto close = [&]() -> QCoro::Task<void> {
        co_await controller->endSession();
        co_await controller->shutdown();
        QCoreApplication::exit(0);
    };
    auto closing = close();
    application.exec();
    controller->dispose();
    return exitCode;
}
