#include "base/operation_queue.h"

#include <QTimer>

namespace norvu {

bool OperationQueue::Turn::await_ready() const noexcept {
    if (state->busy) {
        return false;
    }
    state->busy = true;
    return true;
}

void OperationQueue::Turn::await_suspend(std::coroutine_handle<> handle) const {
    state->waiting.push_back(handle);
}

OperationQueue::Release::~Release() {
    if (state->waiting.empty()) {
        state->busy = false;
        return;
    }
    const std::coroutine_handle<> next = state->waiting.front();
    state->waiting.pop_front();
    // The next operation starts from the event loop, after the ending one has unwound.
    QTimer::singleShot(0, [next] { next.resume(); });
}

}  // namespace norvu
