#include "base/operation_queue.h"

#include "base/completion.h"
#include "support/event_loop.h"
#include "support/fake_clock.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace norvu {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Never moves: an operation ends only when the test completes its gate.
test::FakeClock stillClock;

// An operation that notes its start and end, and ends once its gate is completed.
auto step(QStringList& events, QString name, Completion& gate, bool fails = false) {
    return [&events, name, &gate, fails]() -> QCoro::Task<int> {
        events.append(QStringLiteral("start ") + name);
        co_await gate.wait(1h, stillClock);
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
    Completion a;
    Completion b;
    Completion c;
    auto first = queue.run(step(events, "a", a));
    auto second = queue.run(step(events, "b", b));
    auto third = queue.run(step(events, "c", c));
    EXPECT_EQ(events, QStringList{"start a"});

    // The later operations are let go first, so without the queue they would overtake.
    c.complete();
    b.complete();
    a.complete();
    EXPECT_EQ(runTask(std::move(third)), 6);
    EXPECT_EQ(runTask(std::move(first)), 2);
    EXPECT_EQ(runTask(std::move(second)), 4);
    EXPECT_EQ(events, (QStringList{"start a", "end a", "start b", "end b", "start c", "end c"}));
}

TEST(OperationQueue, AFailureReachesItsCallerAndTheNextOperationStillRuns) {
    OperationQueue queue;
    QStringList events;
    Completion a;
    Completion b;
    Completion c;
    auto failing = queue.run(step(events, "a", a, true));
    auto next = queue.run(step(events, "b", b));
    b.complete();
    a.complete();
    EXPECT_THROW(runTask(std::move(failing)), std::runtime_error);
    EXPECT_EQ(runTask(std::move(next)), 4);
    // An operation issued once the queue is idle starts at once.
    auto later = queue.run(step(events, "c", c));
    EXPECT_EQ(events.last(), "start c");
    c.complete();
    EXPECT_EQ(runTask(std::move(later)), 6);
}

TEST(OperationQueue, WaitingOperationsOutliveTheQueue) {
    auto queue = std::make_unique<OperationQueue>();
    QStringList events;
    Completion a;
    Completion b;
    auto first = queue->run(step(events, "a", a));
    auto second = queue->run(step(events, "b", b));
    queue.reset();
    b.complete();
    a.complete();
    EXPECT_EQ(runTask(std::move(second)), 4);
    EXPECT_EQ(runTask(std::move(first)), 2);
}

}  // namespace
}  // namespace norvu
