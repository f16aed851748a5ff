// A process launcher for tests: records what would be started instead of starting it, or fails
// as a program that cannot be started does.
#pragma once

#include "base/failures.h"
#include "platform/process_launcher.h"

#include <QList>

#include <optional>

namespace norvu::test {

class FakeProcessLauncher : public ProcessLauncher {
  public:
    explicit FakeProcessLauncher(
        QString executablePath = QStringLiteral("/opt/norvu-zedezar/bin/norvu_zedezar"))
        : _executablePath(std::move(executablePath)) {}

    QString executablePath() const override { return _executablePath; }

    QCoro::Task<void> startDetached(DetachedProcess process) override {
        _started.append(process);
        if (_failure) {
            throw StateError(*_failure);
        }
        co_return;
    }

    // Every process asked for, in order, including those that failed to start.
    const QList<DetachedProcess>& started() const { return _started; }

    // From now on a start fails with a StateError carrying this message.
    void failWith(QString message) { _failure = std::move(message); }

  private:
    QString _executablePath;
    QList<DetachedProcess> _started;
    std::optional<QString> _failure;
};

}  // namespace norvu::test
