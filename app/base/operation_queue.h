// Runs asynchronous operations one after another, in the order they were issued, so that an
// operation that reads, changes and writes back shared state never interleaves with another.
// Each operation waits for the end of the one before, whether it succeeded or failed.
#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>

namespace norvu {

class OperationQueue {
  public:
    OperationQueue() = default;
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Runs operation() once every operation issued before has ended, and gives its outcome.
    // The queue's state is shared with the waiting operations, so the queue may go first.
    template <typename Operation>
    auto run(Operation operation) -> decltype(operation()) {
        const std::shared_ptr<State> state = _state;
        // A named awaiter: GCC 12 destroys a braced temporary inside co_await twice.
        Turn turn{state};
        co_await turn;
        const Release release{state};
        co_return co_await operation();
    }

  private:
    struct State {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;  // oldest first
    };

    // Suspends until the queue hands its turn to the caller.
    struct Turn {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle) const;
        void await_resume() const noexcept {}
    };

    // Hands the turn on when the operation ends, also by a failure.
    struct Release {
        std::shared_ptr<State> state;
        ~Release();
    };

    std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace norvu
