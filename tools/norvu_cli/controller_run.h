// The life of a command that runs a session controller, as a window runs one: a line on standard
// output for every notification, then, when the command finishes or SIGINT or SIGTERM arrives,
// shutdown and dispose as a closing window does.
#pragma once

#include "base/completion.h"
#include "presenters/session_presenter.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace norvu::cli {

// What a termination signal does before the controller shuts down.
enum class OnTermination {
    shutDown,              // the broker tells the remote side once the link is gone
    endSessionAndShutDown  // the remote side is told at once, as a viewer's "Close window" does
};

class ControllerRun {
  public:
    // Prints from now on: milliseconds since now, stage, "ok" or "error", status, tab-separated.
    // Handlers connected to the session later run after the line is printed.
    explicit ControllerRun(std::shared_ptr<SessionPresenter> session);
    ControllerRun(const ControllerRun&) = delete;
    ControllerRun& operator=(const ControllerRun&) = delete;

    // Ends run() with this exit code; later calls change nothing.
    void finish(int exitCode);

    // Starts the controller (with start, when it is given, else on its own) and waits until
    // finish() or a termination signal; gives the exit code (exitOk after a signal).
    QCoro::Task<int> run(OnTermination onTermination,
                         std::function<QCoro::Task<void>()> start = {});

  private:
    std::shared_ptr<SessionPresenter> _session;
    QElapsedTimer _clock;
    Completion _finished;
    int _exitCode = 0;
};

}  // namespace norvu::cli
