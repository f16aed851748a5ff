#include "controller_run.h"

#include "cli_support.h"

#include "base/run_detached.h"
#include "base/termination_signal_watcher.h"

namespace norvu::cli {

ControllerRun::ControllerRun(std::shared_ptr<SessionPresenter> session)
    : _session(std::move(session)) {
    _clock.start();
    QObject::connect(_session.get(), &SessionPresenter::changed, [this] {
        printLine(
            QStringLiteral("%1\t%2\t%3\t%4")
                .arg(_clock.elapsed())
                .arg(sessionStageName(_session->stage()),
                     _session->statusIsError() ? QStringLiteral("error") : QStringLiteral("ok"),
                     _session->status()));
    });
}

void ControllerRun::finish(int exitCode) {
    if (!_finished.isCompleted()) {
        _exitCode = exitCode;
        _finished.complete();
    }
}

QCoro::Task<int> ControllerRun::run(OnTermination onTermination,
                                    std::function<QCoro::Task<void>()> start) {
    bool terminated = false;
    TerminationSignalWatcher termination;
    QObject::connect(&termination, &TerminationSignalWatcher::terminationRequested,
                     [this, &terminated] {
                         if (!_finished.isCompleted()) {
                             terminated = true;
                         }
                         finish(exitOk);
                     });

    runDetached(start ? start() : _session->start());
    while (!co_await _finished.wait(std::chrono::hours(24))) {
    }
    if (terminated && onTermination == OnTermination::endSessionAndShutDown) {
        co_await _session->endSession();
    }
    co_await _session->close();
    const int exitCode = _exitCode;
    co_return exitCode;
}

}  // namespace norvu::cli
