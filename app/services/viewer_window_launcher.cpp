/*
 * Starts this program's executable again as a detached process, handing it the request in a
 * changed copy of the current environment.
 */
#include "services/viewer_window_launcher.h"

#include <QFileInfo>

namespace norvu {

ViewerWindowLauncher::ViewerWindowLauncher(std::shared_ptr<ProcessLauncher> processes)
    : _processes(std::move(processes)) {}

QCoro::Task<void> ViewerWindowLauncher::launch(ViewerLaunchRequest request) const {
    // Held by the coroutine, so that the launcher may go while the start is under way.
    const std::shared_ptr<ProcessLauncher> processes = _processes;
    const QString executable = processes->executablePath();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inserting replaces a variable of the same name, so values this process inherited from its
    // own launch give way to those of the new request.
    for (const auto& [name, value] : request.toChildEnvironment()) {
        environment.insert(name, value);
    }
    // The child runs in the executable's folder, whatever the current directory of this process
    // is.
    DetachedProcess process{
        .program = executable,
        .arguments = {QString::fromLatin1(ViewerLaunchRequest::viewerWindowFlag)},
        .workingDirectory = QFileInfo(executable).absolutePath(),
        .environment = environment,
    };
    co_await processes->startDetached(std::move(process));
}

}  // namespace norvu
