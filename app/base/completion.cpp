#include "base/completion.h"

#include <QTimer>

#include <algorithm>

namespace norvu {

struct Completion::Suspend {
    Completion& completion;
    std::chrono::milliseconds timeout;
    Clock& clock;

    bool await_ready() const noexcept { return completion._completed; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto& waiters = completion._waiters;
        // Waits that timed out earlier are dropped here, outside of their own timer call.
        waiters.erase(std::remove_if(waiters.begin(), waiters.end(),
                                     [](const auto& waiter) { return waiter->resumed; }),
                      waiters.end());
        auto waiter = std::make_shared<Waiter>(Waiter{handle, false, nullptr});
        waiter->timeout = clock.schedule(timeout, [weak = std::weak_ptr<Waiter>(waiter)] {
            if (const auto locked = weak.lock()) {
                _resume(*locked);
            }
        });
        waiters.push_back(std::move(waiter));
    }
    void await_resume() const noexcept {}
};

void Completion::_resume(Waiter& waiter) {
    if (!waiter.resumed) {
        waiter.resumed = true;
        waiter.handle.resume();
    }
}

void Completion::complete() {
    if (_completed) {
        return;
    }
    _completed = true;
    for (auto& waiter : std::exchange(_waiters, {})) {
        waiter->timeout.reset();
        QTimer::singleShot(0, this, [waiter = std::move(waiter)] { _resume(*waiter); });
    }
}

void Completion::fail(std::exception_ptr failure) {
    if (!_completed) {
        _failure = std::move(failure);
        complete();
    }
}

QCoro::Task<bool> Completion::wait(std::chrono::milliseconds timeout, Clock& clock) {
    co_await Suspend{*this, timeout, clock};
    if (_failure) {
        std::rethrow_exception(_failure);
    }
    co_return _completed;
}

}  // namespace norvu
