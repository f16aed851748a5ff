#include "base/termination_signal_watcher.h"

#include "base/failures.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace norvu {

namespace {

volatile std::sig_atomic_t writeEnd = -1;  // the only state a signal handler may touch
constexpr int watchedSignals[] = {SIGTERM, SIGINT};

extern "C" void onTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

void setHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signalNumber, &action, nullptr) != 0) {
        throw StateError(
            QStringLiteral("Cannot install the handler for signal %1.").arg(signalNumber));
    }
}

}  // namespace

TerminationSignalWatcher::TerminationSignalWatcher(QObject* parent) : QObject(parent) {
    if (::pipe2(_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw StateError(QStringLiteral("Cannot create the signal pipe."));
    }
    writeEnd = _pipe[1];
    _notifier = std::make_unique<QSocketNotifier>(_pipe[0], QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this,
            &TerminationSignalWatcher::_readPipe);
    for (const int signalNumber : watchedSignals) {
        setHandler(signalNumber, onTerminationSignal);
    }
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
    for (const int signalNumber : watchedSignals) {
        ::signal(signalNumber, SIG_DFL);
    }
    writeEnd = -1;
    _notifier.reset();
    ::close(_pipe[0]);
    ::close(_pipe[1]);
}

void TerminationSignalWatcher::_readPipe() {
    char byte = 0;
    while (::read(_pipe[0], &byte, 1) == 1) {
        emit terminationRequested(byte);
    }
}

}  // namespace norvu
