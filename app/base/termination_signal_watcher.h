// Turns SIGTERM and SIGINT (on Windows: the console's Ctrl+C, Ctrl+Break, close, log-off and
// shut-down events) into a Qt signal on the event loop, so that a server or a tool can close its
// connections cleanly instead of dying in the middle of a write.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace norvu {

class TerminationSignalWatcher : public QObject {
    Q_OBJECT

  public:
    // Installs the handlers; only one watcher may exist at a time. Throws StateError when the
    // pipe or the handlers cannot be set up.
    explicit TerminationSignalWatcher(QObject* parent = nullptr);
    ~TerminationSignalWatcher() override;
    TerminationSignalWatcher(const TerminationSignalWatcher&) = delete;
    TerminationSignalWatcher& operator=(const TerminationSignalWatcher&) = delete;

  signals:
    void terminationRequested(int signalNumber);

  private:
#ifndef Q_OS_WIN
    void _readPipe();

    int _pipe[2] = {-1, -1};  // read end, write end
    std::unique_ptr<QSocketNotifier> _notifier;
#endif
};

}  // namespace norvu
