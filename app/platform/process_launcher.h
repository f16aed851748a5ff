// Starts programs that live on their own: the program starting another window of itself. The
// seam lets tests see what would be started without starting it.
#pragma once

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace norvu {

// What to start, and in which folder and environment; the environment is the child's whole
// environment, not additions to the parent's.
struct DetachedProcess {
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QProcessEnvironment environment;
};

class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;

    // The running program's own executable.
    virtual QString executablePath() const = 0;
    // Completes once the process has started; it is neither waited for nor watched. Throws
    // StateError with the operating system's reason when it cannot be started.
    virtual QCoro::Task<void> startDetached(DetachedProcess process) = 0;
};

// Starts real processes; the executable is the running program's.
std::shared_ptr<ProcessLauncher> systemProcessLauncher();
// The same, naming another executable as the program's own: for tests that start a stand-in.
std::shared_ptr<ProcessLauncher> systemProcessLauncher(QString executablePath);

}  // namespace norvu
