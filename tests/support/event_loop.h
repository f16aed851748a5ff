// Runs a coroutine to completion on the test's event loop, so a test reads top to bottom.
#pragma once

#include <QCoro/QCoroTask>

namespace norvu::test {

template <typename T>
T runTask(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

}  // namespace norvu::test
