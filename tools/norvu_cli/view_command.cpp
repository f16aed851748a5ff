// view: a viewer-only session controller from the command line, run as a viewer window runs one:
// it asks for the connection once, prints one line per notification, the picture's size and, on
// request, what arrives each second and the picture itself, and ends when the session fails or
// ends or, as a window that stays open, when it is terminated.
#include "cli_support.h"
#include "commands.h"
#include "controller_run.h"

#include "main/platform_dependencies.h"
#include "models/broker_endpoint_configuration.h"
#include "services/remote_session_controller.h"

#include <QElapsedTimer>
#include <QSaveFile>
#include <QSize>
#include <QTimer>

namespace norvu::cli {
namespace {

struct ViewOptions {
    QString targetId;
    std::optional<QStringList> brokers;
    bool statistics = false;
    std::optional<QString> snapshotFile;
    bool staysAfterSession = false;
};

ViewOptions parseViewOptions(const QStringList& arguments) {
    ViewOptions options;
    std::optional<QString> target;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--stats") && !options.statistics) {
            options.statistics = true;
        } else if (argument == QLatin1String("--snapshot") && !options.snapshotFile &&
                   i + 1 < arguments.size() && !arguments[i + 1].isEmpty()) {
            options.snapshotFile = arguments[++i];
        } else if (argument == QLatin1String("--stay") && !options.staysAfterSession) {
            options.staysAfterSession = true;
        } else if (argument == QLatin1String("--brokers") && !options.brokers &&
                   i + 1 < arguments.size()) {
            options.brokers = parseBrokerEndpoints(arguments[++i]);
        } else if (!argument.startsWith(QLatin1String("--")) && !target) {
            target = argument;
        } else {
            throw UsageError("unexpected argument: " + argument.toStdString());
        }
    }
    if (!target) {
        throw UsageError("missing TARGET_ID");
    }
    options.targetId = *target;
    return options;
}

// Reports the remote picture: "video WIDTHxHEIGHT" with the first picture and whenever its size
// changes, with statistics on "stats frames=N fps=F kbps=K" each second while pictures arrive,
// and with a snapshot file the latest picture in that file (PNG), written anew each second. The
// renderer exists only once the controller has set it up, so it is looked for at every
// notification.
class RemoteVideoReport {
  public:
    RemoteVideoReport(std::shared_ptr<RemoteSessionController> controller, bool statistics,
                      std::optional<QString> snapshotFile)
        : _controller(std::move(controller)),
          _statistics(statistics),
          _snapshotFile(std::move(snapshotFile)) {
        if (_statistics || _snapshotFile) {
            QObject::connect(&_statisticsTimer, &QTimer::timeout, [this] { _everySecond(); });
            _statisticsTimer.start(std::chrono::seconds(1));
        }
    }
    RemoteVideoReport(const RemoteVideoReport&) = delete;
    RemoteVideoReport& operator=(const RemoteVideoReport&) = delete;

    void onChanged() {
        const auto renderer = _controller->remoteRenderer();
        if (renderer == _renderer) {
            return;
        }
        QObject::disconnect(_frames);
        _renderer = renderer;
        if (_renderer) {
            _frames = QObject::connect(_renderer.get(), &VideoRenderer::frameChanged,
                                       [this] { _onFrame(); });
        }
    }

  private:
    void _onFrame() {
        const QSize size(_renderer->videoWidth(), _renderer->videoHeight());
        if (size.isEmpty() || size == _shownSize) {
            return;
        }
        _shownSize = size;
        printLine(QStringLiteral("video %1x%2").arg(size.width()).arg(size.height()));
    }

    void _everySecond() {
        if (_statistics) {
            _printStatistics();
        }
        if (_snapshotFile && _renderer && _controller->stage() == SessionStage::viewing) {
            _writeSnapshot();
        }
    }

    // Whole or not at all, so that a reader never finds half a picture.
    void _writeSnapshot() {
        const QImage picture = _renderer->currentFrame();
        QSaveFile file(*_snapshotFile);
        if (picture.isNull() || !file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") ||
            !file.commit()) {
            return;
        }
    }

    void _printStatistics() {
        const bool receiving =
            _renderer && !_shownSize.isEmpty() && _controller->stage() == SessionStage::viewing;
        const VideoRendererStatistics now =
            receiving ? _renderer->statistics() : VideoRendererStatistics{};
        // A new source starts counting from zero again.
        const VideoRendererStatistics before =
            now.framesDecoded < _last.framesDecoded || now.bytesReceived < _last.bytesReceived
                ? VideoRendererStatistics{}
                : _last;
        const double seconds = _sinceLast.isValid() ? _sinceLast.restart() / 1000.0 : 0.0;
        _sinceLast.start();
        _last = now;
        if (!receiving || seconds <= 0.0) {
            return;
        }
        printLine(
            QStringLiteral("stats frames=%1 fps=%2 kbps=%3")
                .arg(now.framesDecoded)
                .arg((now.framesDecoded - before.framesDecoded) / seconds, 0, 'f', 1)
                .arg((now.bytesReceived - before.bytesReceived) * 8 / 1000.0 / seconds, 0, 'f', 0));
    }

    std::shared_ptr<RemoteSessionController> _controller;
    std::shared_ptr<VideoRenderer> _renderer;
    QMetaObject::Connection _frames;
    QSize _shownSize;  // the size last printed
    bool _statistics = false;
    std::optional<QString> _snapshotFile;
    QTimer _statisticsTimer;  // each second, for the statistics and the snapshot
    VideoRendererStatistics _last;
    QElapsedTimer _sinceLast;
};

// What a viewer window does with its controller's notifications: asks for the connection once
// the broker is reached, notes the remote control becoming usable or not, and ends on a failure
// or when a viewed session is over, unless it stays as the window does.
class ViewerFlow {
  public:
    ViewerFlow(std::shared_ptr<RemoteSessionController> controller, ControllerRun& run,
               const ViewOptions& options, QString password)
        : _controller(std::move(controller)),
          _run(run),
          _targetId(options.targetId),
          _staysAfterSession(options.staysAfterSession),
          _password(std::move(password)) {}

    void onChanged() {
        const bool remoteControl = _controller->canSendRemoteControl();
        if (remoteControl != _remoteControl) {
            _remoteControl = remoteControl;
            printLine(remoteControl ? QStringLiteral("remote control on")
                                    : QStringLiteral("remote control off"));
        }
        const SessionStage stage = _controller->stage();
        if (stage == SessionStage::viewing) {
            _sawViewing = true;
        }
        if (_sawViewing && _staysAfterSession) {
            return;
        }
        if (_controller->statusIsError()) {
            printError(_controller->status());
            _run.finish(exitFailure);
        } else if (_sawViewing && stage != SessionStage::viewing) {
            _run.finish(exitOk);
        } else if (stage == SessionStage::available && !_requested) {
            _requested = true;
            // After the notification has reached every listener, as the window queues it.
            QTimer::singleShot(0, _controller.get(),
                               [this] { _controller->requestZedezarion(_targetId, _password); });
        }
    }

  private:
    std::shared_ptr<RemoteSessionController> _controller;
    ControllerRun& _run;
    const QString _targetId;
    const bool _staysAfterSession;
    const QString _password;
    bool _requested = false;
    bool _sawViewing = false;
    bool _remoteControl = false;
};

QCoro::Task<int> view(ViewOptions options, QString password) {
    const auto controller = RemoteSessionController::create(platformControllerDependencies(),
                                                            options.brokers, /*viewerOnly=*/true);
    ControllerRun run(controller);
    RemoteVideoReport video(controller, options.statistics, options.snapshotFile);
    ViewerFlow flow(controller, run, options, password);
    QObject::connect(controller.get(), &RemoteSessionController::changed, [&video, &flow] {
        video.onChanged();
        flow.onChanged();
    });
    const int exitCode = co_await run.run(OnTermination::endSessionAndShutDown);
    co_return exitCode;
}

}  // namespace

int viewCommand(const QStringList& arguments) {
    const ViewOptions options = parseViewOptions(arguments);
    const QString password = readSecretLine(QStringLiteral("Password: "));
    return runAsync([&] { return view(options, password); });
}

}  // namespace norvu::cli
