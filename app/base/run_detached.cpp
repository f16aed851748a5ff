/*
 * Each overload passes the task as a parameter to a coroutine lambda without captures, so the
 * coroutine's own frame holds the work after the call returns.
 */
#include "base/run_detached.h"

namespace norvu {

void runDetached(QCoro::Task<void> task) {
    [](QCoro::Task<void> work) -> QCoro::Task<void> {
        try {
            co_await std::move(work);
        } catch (...) {
        }
    }(std::move(task));
}

void runDetached(QCoro::Task<bool> task) {
    [](QCoro::Task<bool> work) -> QCoro::Task<void> {
        try {
            co_await std::move(work);
        } catch (...) {
        }
    }(std::move(task));
}

}  // namespace norvu
