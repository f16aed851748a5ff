// A one-shot outcome that coroutines wait for with a time limit: success or a failure, set once.
// Later attempts to set it are ignored, so racing producers need no coordination. Waiters are
// always resumed from the event loop, after the code that completed has run to its end, and never
// from inside a timer or signal that the resumed code might destroy.
#pragma once

#include "base/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace norvu {

class Completion : public QObject {
    Q_OBJECT

  public:
    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    bool isCompleted() const { return _completed; }
    void complete();
    void fail(std::exception_ptr failure);

    // True once completed, false when the time on the clock ran out first; a failure is thrown.
    // The caller keeps the Completion alive until the wait returns.
    QCoro::Task<bool> wait(std::chrono::milliseconds timeout, Clock& clock = Clock::system());

  private:
    // One suspended wait; shared with the queued resumptions so that the later of the two
    // (completion or time-out) finds it already resumed and does nothing.
    struct Waiter {
        std::coroutine_handle<> handle;
        bool resumed = false;
        std::unique_ptr<ScheduledCall> timeout;
    };
    struct Suspend;

    static void _resume(Waiter& waiter);

    bool _completed = false;
    std::exception_ptr _failure;
    std::vector<std::shared_ptr<Waiter>> _waiters;
};

}  // namespace norvu
