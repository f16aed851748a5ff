/*
 * Lets coroutines wait, up to a time limit, for something that happens once. A waiter's handle
 * sits in a shared record that its timeout and the completion both reach, and whichever timer
 * fires first resumes it.
 */
#include "services/completion.h"

#include <QTimer>

namespace norvu {

struct Completion::Suspend {
    Completion& completion;
    std::chrono::milliseconds timeout;

    bool await_ready() const noexcept { return completion._completed; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto waiter = std::make_shared<Waiter>(Waiter{handle});
        completion._waiters.push_back(waiter);
        completion._resumeLater(std::move(waiter), timeout);
    }
    void await_resume() const noexcept {}
};

void Completion::complete() {
    if (_completed) {
        return;
    }
    _completed = true;
    // Resumption goes through the event loop even at zero delay, so complete() returns before a
    // waiter runs.
    for (auto& waiter : std::exchange(_waiters, {})) {
        _resumeLater(std::move(waiter), std::chrono::milliseconds(0));
    }
}

void Completion::fail(std::exception_ptr failure) {
    if (!_completed) {
        _failure = std::move(failure);
        complete();
    }
}

void Completion::_resumeLater(std::shared_ptr<Waiter> waiter, std::chrono::milliseconds delay) {
    QTimer::singleShot(delay, this, [waiter = std::move(waiter)] {
        // The later of two timers finds the flag set; resuming a handle twice is undefined
        // behaviour.
        if (!waiter->resumed) {
            waiter->resumed = true;
            waiter->handle.resume();
        }
    });
}

QCoro::Task<bool> Completion::wait(std::chrono::milliseconds timeout) {
    co_await Suspend{*this, timeout};
    if (_failure) {
        std::rethrow_exception(_failure);
    }
    co_return _completed;
}

}  // namespace norvu
