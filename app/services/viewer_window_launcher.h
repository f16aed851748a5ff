// Starts a viewer window: a new process of this same program, told by its one argument to be a
// viewer and by its environment which device to reach. Each viewer window lives on its own and
// outlives the window that started it.
#pragma once

#include "models/viewer_launch_request.h"
#include "platform/process_launcher.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace norvu {

class ViewerWindowLauncher {
  public:
    explicit ViewerWindowLauncher(
        std::shared_ptr<ProcessLauncher> processes = systemProcessLauncher());

    // Completes once the process has started. Throws the launcher's StateError, with the
    // operating system's reason, when it cannot be started.
    QCoro::Task<void> launch(ViewerLaunchRequest request) const;

  private:
    std::shared_ptr<ProcessLauncher> _processes;
};

}  // namespace norvu
