/*
 * Polls a condition about every millisecond, running a Qt event loop between checks so that
 * sockets, processes and timers make progress.
 */
#include "event_wait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <stdexcept>

namespace norvu::bench {

void waitUntil(const std::function<bool()>& done, const char* what,
               std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    QDeadlineTimer deadline(limit);
    while (!done()) {
        // Checked only after the condition, so one that already holds never throws.
        if (deadline.hasExpired()) {
            throw std::runtime_error(what);
        }
        QEventLoop loop;
        QTimer::singleShot(1ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

}  // namespace norvu::bench
