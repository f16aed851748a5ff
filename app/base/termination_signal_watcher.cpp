#include "base/termination_signal_watcher.h"

#include "base/failures.h"

#include <csignal>

#ifdef Q_OS_WIN
#include <windows.h>

#include <mutex>
#else
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace norvu {

#ifdef Q_OS_WIN

namespace {

// The handler runs on a thread the system starts for the event, so the watcher is reached only
// under the lock its destructor takes. The handler stays installed for the process's life:
// removing it would wait for a handler that is still holding on.
std::mutex currentLock;
TerminationSignalWatcher* current = nullptr;
bool handlerInstalled = false;

BOOL WINAPI handleConsoleEvent(DWORD event) {
    {
        const std::lock_guard lock(currentLock);
        TerminationSignalWatcher* const watcher = current;
        if (watcher == nullptr) {
            return FALSE;
        }
        const int signalNumber = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
        QMetaObject::invokeMethod(
            watcher, [watcher, signalNumber] { emit watcher->terminationRequested(signalNumber); },
            Qt::QueuedConnection);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;
    }
    // Windows ends the process as soon as this returns from a close, log-off or shut-down event,
    // so it holds on until the shutdown just asked for has ended the process, or Windows' own
    // time limit has.
    Sleep(INFINITE);
    return TRUE;
}

}  // namespace

TerminationSignalWatcher::TerminationSignalWatcher(QObject* parent) : QObject(parent) {
    const std::lock_guard lock(currentLock);
    if (!handlerInstalled && !SetConsoleCtrlHandler(handleConsoleEvent, TRUE)) {
        throw StateError(QStringLiteral("Cannot install the console event handler."));
    }
    handlerInstalled = true;
    current = this;
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
    const std::lock_guard lock(currentLock);
    current = nullptr;
}

#else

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

#endif

}  // namespace norvu
