// view: a viewer-only session from the command line, run through the viewer window's
// own flow: it asks for the connection once, prints one line per notification, the picture's size
// and, on request, what arrives each second and the picture itself, and ends when the session
// fails or ends or, as a window that stays open, when it is terminated.
#include "cli_support.h"
#include "commands.h"
#include "controller_run.h"

#include "composition/platform_session.h"
#include "models/broker_endpoint_configuration.h"
#include "models/viewer_launch_request.h"
#include "presenters/viewer_presenter.h"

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
// renderer exists only once the session has set it up, so it is looked for at every
// notification.
class RemoteVideoReport {
  public:
    RemoteVideoReport(std::shared_ptr<SessionPresenter> session, bool statistics,
                      std::optional<QString> snapshotFile)
        : _session(std::move(session)),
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
        const auto renderer = _session->remoteRenderer();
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
        if (_snapshotFile && _renderer && _session->stage() == SessionStage::viewing) {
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
            _renderer && !_shownSize.isEmpty() && _session->stage() == SessionStage::viewing;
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

    std::shared_ptr<SessionPresenter> _session;
    std::shared_ptr<VideoRenderer> _renderer;
    QMetaObject::Connection _frames;
    QSize _shownSize;  // the size last printed
    bool _statistics = false;
    std::optional<QString> _snapshotFile;
    QTimer _statisticsTimer;  // each second, for the statistics and the snapshot
    VideoRendererStatistics _last;
    QElapsedTimer _sinceLast;
};

// What a viewer window shows, on the command line: the viewer's own flow, with a line when the
// remote control becomes usable or not; it ends on a failure or when a viewed session is over,
// unless it stays as the window does.
class ViewerReport {
  public:
    ViewerReport(const ViewerPresenter& presenter, ControllerRun& run, bool staysAfterSession)
        : _presenter(presenter), _run(run), _staysAfterSession(staysAfterSession) {}

    void onChanged() {
        const SessionPresenter& session = _presenter.session();
        const bool remoteControl = session.canSendRemoteControl();
        if (remoteControl != _remoteControl) {
            _remoteControl = remoteControl;
            printLine(remoteControl ? QStringLiteral("remote control on")
                                    : QStringLiteral("remote control off"));
        }
        if (_presenter.sawViewing() && _staysAfterSession) {
            return;
        }
        if (const std::optional<QString> failure = _presenter.failureText()) {
            printError(*failure);
            _run.finish(exitFailure);
        } else if (_presenter.sawViewing() && session.stage() != SessionStage::viewing) {
            _run.finish(exitOk);
        }
    }

  private:
    const ViewerPresenter& _presenter;
    ControllerRun& _run;
    const bool _staysAfterSession;
    bool _remoteControl = false;
};

QCoro::Task<int> view(ViewOptions options, QString password) {
    const QStringList brokers = options.brokers ? *options.brokers : resolveBrokerEndpoints();
    const auto session = platformSession(brokers, /*viewerOnly=*/true);
    ControllerRun run(session);
    RemoteVideoReport video(session, options.statistics, options.snapshotFile);
    // The request a viewer window is started with, its password typed in.
    ViewerPresenter presenter(ViewerLaunchRequest(options.targetId, options.targetId,
                                                  brokers.first(), brokers.mid(1), false, password),
                              session, nullptr);
    ViewerReport report(presenter, run, options.staysAfterSession);
    QObject::connect(session.get(), &SessionPresenter::changed, [&video] { video.onChanged(); });
    QObject::connect(&presenter, &ViewerPresenter::changed, [&report] { report.onChanged(); });
    const int exitCode = co_await run.run(OnTermination::endSessionAndShutDown,
                                          [&presenter] { return presenter.start(); });
    co_return exitCode;
}

}  // namespace

int viewCommand(const QStringList& arguments) {
    const ViewOptions options = parseViewOptions(arguments);
    const QString password = readSecretLine(QStringLiteral("Password: "));
    return runAsync([&] { return view(options, password); });
}

}  // namespace norvu::cli
