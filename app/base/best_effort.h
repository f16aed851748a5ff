// Awaiting a step whose failure changes nothing for its caller: a close, a stop, a release.
#pragma once

#include <QCoro/QCoroTask>

namespace norvu {

// Completes when the step does, whether it failed or not.
inline QCoro::Task<void> bestEffort(QCoro::Task<void> step) {
    try {
        co_await std::move(step);
    } catch (...) {
    }
}

}  // namespace norvu
