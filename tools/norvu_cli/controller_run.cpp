/*
 * Drives a session controller from its start to its disposal and prints a line for each change it
 * reports. run() waits on a completion that finish() sets, called either by the command or by the
 * termination handler, and the first call decides the exit code.
 */
#include "controller_run.h"

#include "cli_support.h"

#include "base/run_detached.h"
#include "base/termination_signal_watcher.h"

namespace norvu::cli {

ControllerRun::ControllerRun(std::shared_ptr<RemoteSessionController> controller)
    : _controller(std::move(controller)) {
    _clock.start();
    QObject::connect(_controller.get(), &RemoteSessionController::changed, [this] {
        // The three texts are filled in by one arg() call, so a status that contains something
        // like %2 is printed as it is.
        printLine(
            QStringLiteral("%1\t%2\t%3\t%4")
                .arg(_clock.elapsed())
                .arg(sessionStageName(_controller->stage()),
                     _controller->statusIsError() ? QStringLiteral("error") : QStringLiteral("ok"),
                     _controller->status()));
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
                         // Checked before finish(), so a signal arriving after the command has
                         // finished does not count as a termination and does not trigger
                         // endSession().
                         if (!_finished.isCompleted()) {
                             terminated = true;
                         }
                         finish(exitOk);
                     });

    runDetached(start ? start() : _controller->initialize());
    // Each wait is limited to 24 hours, so it is repeated until the completion is really set.
    while (!co_await _finished.wait(std::chrono::hours(24))) {
    }
    if (terminated && onTermination == OnTermination::endSessionAndShutDown) {
        co_await _controller->endSession();
    }
    // As a window does when it closes: shutdown, then dispose without waiting for it.
    auto stopping = _controller->shutdown();
    _controller->dispose();
    co_await std::move(stopping);
    const int exitCode = _exitCode;
    co_return exitCode;
}

}  // namespace norvu::cli
