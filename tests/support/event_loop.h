// Runs the test's event loop: coroutines to completion, and waits for a condition, so a test
// reads top to bottom.
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace norvu::test {

// Runs a task to its end on a nested event loop and gives its result or throws its failure.
// (QCoro::waitFor never returns when the task throws.)
template <typename T>
T runTask(QCoro::Task<T>&& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = run();
    if (!done) {
        loop.exec();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// The failure a task ends with, or null when it succeeds.
inline std::exception_ptr failureOf(QCoro::Task<void>&& task) {
    try {
        runTask(std::move(task));
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// Runs the event loop for the given time.
inline void spin(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Handles every event that is ready, and those they make ready in turn, until none is left;
// waits for no time. With fakes standing in for time and sockets, whatever a step sets off has
// happened once this returns, so a test can check that nothing more follows.
inline void settle() {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < 10000 && dispatcher->processEvents(QEventLoop::AllEvents);
         ++round) {
    }
}

// Runs the event loop until the condition holds; false when the limit passed first.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        spin(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace norvu::test
