/*
 * Starts programs through QProcess so that they run on without the caller, and turns a failed
 * start into a StateError whose text a user can read. Both factories at the end build the same
 * launcher and differ only in the executable it reports; startDetached runs whatever program it is
 * handed.
 */
#include "platform/process_launcher.h"

#include "base/failures.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <optional>

namespace norvu {
namespace {

// Qt names the failing call before the reason ("execv: No such file or directory"); the user
// needs only the reason.
QString startFailure(const QString& errorString) {
    // Only lowercase letters and underscores before the first colon count as a call name, so
    // "execv: Permission denied" ends up as "Permission denied." while a text starting with a
    // capital stays whole.
    static const QRegularExpression callPrefix(QStringLiteral("^[a-z_]+: "));
    QString reason = errorString;
    reason.remove(callPrefix);
    if (!reason.endsWith(u'.')) {
        reason.append(u'.');
    }
    return QStringLiteral("The program could not be started: %1").arg(reason);
}

class SystemProcessLauncher : public ProcessLauncher {
  public:
    explicit SystemProcessLauncher(std::optional<QString> executablePath)
        : _executablePath(std::move(executablePath)) {}

    QString executablePath() const override {
        return _executablePath.value_or(QCoreApplication::applicationFilePath());
    }

    QCoro::Task<void> startDetached(DetachedProcess process) override {
        QProcess starter;
        starter.setProgram(process.program);
        starter.setArguments(process.arguments);
        starter.setWorkingDirectory(process.workingDirectory);
        starter.setProcessEnvironment(process.environment);
        if (!starter.startDetached()) {
            throw StateError(startFailure(starter.errorString()));
        }
        // Nothing is awaited here, but being a coroutine makes the throw above surface when the
        // returned task is awaited.
        co_return;
    }

  private:
    std::optional<QString> _executablePath;  // none: the running program's
};

}  // namespace

std::shared_ptr<ProcessLauncher> systemProcessLauncher() {
    return std::make_shared<SystemProcessLauncher>(std::nullopt);
}

std::shared_ptr<ProcessLauncher> systemProcessLauncher(QString executablePath) {
    return std::make_shared<SystemProcessLauncher>(std::move(executablePath));
}

}  // namespace norvu
