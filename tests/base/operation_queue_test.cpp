#include "base/operation_queue.h"

#include "support/event_loop.h"

#include <QCoro/QCoroTimer>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace norvu {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// An operation that notes its start and end, taking the given time in between.
auto step(QStringList& events, QString name, std::chrono::milliseconds duration,
          bool fails = false) {
    return [&events, name, duration, fails]() -> QCoro::Task<int> {
        events.append(QStringLiteral("start ") + name);
        co_await QCoro::sleepFor(duration);
        events.append(QStringLiteral("end ") + name);
        if (fails) {
            throw std::runtime_error("step failed");
        }
        co_return static_cast<int>(events.size());
    };
}

TEST(OperationQueue, RunsOperationsOneAtATimeInTheOrderIssued) {
    OperationQueue queue;
    QStringList events;
    // The later operations are quicker, so without the queue they would overtake.
    auto first = queue.run(step(events, "a", 40ms));
    auto second = queue.run(step(events, "b", 0ms));
    auto third = queue.run(step(events, "c", 10ms));
    EXPECT_EQ(events, QStringList{"start a"});

    EXPECT_EQ(runTask(std::move(third)), 6);
    EXPECT_EQ(runTask(std::move(first)), 2);
    EXPECT_EQ(runTask(std::move(second)), 4);
    EXPECT_EQ(events, (QStringList{"start a", "end a", "start b", "end b", "start c", "end c"}));
}

TEST(OperationQueue, AFailureReachesItsCallerAndTheNextOperationStillRuns) {
    OperationQueue queue;
    QStringList events;
    auto failing = queue.run(step(events, "a", 5ms, true));
    auto next = queue.run(step(events, "b", 0ms));
    EXPECT_THROW(runTask(std::move(failing)), std::runtime_error);
    EXPECT_EQ(runTask(std::move(next)), 4);
    // An operation issued once the queue is idle starts at once.
    auto later = queue.run(step(events, "c", 0ms));
    EXPECT_EQ(events.last(), "start c");
    EXPECT_EQ(runTask(std::move(later)), 6);
}

TEST(OperationQueue, WaitingOperationsOutliveTheQueue) {
    auto queue = std::make_unique<OperationQueue>();
    QStringList events;
    auto first = queue->run(step(events, "a", 10ms));
    auto second = queue->run(step(events, "b", 0ms));
    queue.reset();
    EXPECT_EQ(runTask(std::move(second)), 4);
    EXPECT_EQ(runTask(std::move(first)), 2);
}

}  // namespace
}  // namespace norvu
