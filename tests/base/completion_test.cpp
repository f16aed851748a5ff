/*
 * Tests how a Completion ends its waits: by completion, by failure or by running out of time. Time
 * comes from a fake clock that moves only when a test advances it, while waiters resume through
 * the real event loop, so tests run that loop before they look at a late result.
 */
#include "base/completion.h"

#include "base/failures.h"
#include "support/event_loop.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

using namespace std::chrono_literals;

// Starts a wait and records how it ended: "completed", "timed out" or the failure's message.
struct Watch {
    // Must stay declared before the task: the coroutine starts while the task is being initialised
    // and may write the outcome at once.
    QString outcome;
    QCoro::Task<void> task;

    Watch(Completion& completion, std::chrono::milliseconds timeout, Clock& clock)
        : task(run(completion, timeout, clock)) {}

    // A wait that ends without suspending sets the outcome before the constructor returns.
    QCoro::Task<void> run(Completion& completion, std::chrono::milliseconds timeout, Clock& clock) {
        try {
            outcome = co_await completion.wait(timeout, clock) ? "completed" : "timed out";
        } catch (const Failure& failure) {
            outcome = failure.message();
        }
    }
};

TEST(Completion, ResumesEveryWaiterFromTheEventLoop) {
    test::FakeClock clock;
    Completion completion;
    Watch first(completion, 5s, clock);
    Watch second(completion, 5s, clock);
    completion.complete();
    // Not inside complete(): the completing code finishes its step first.
    EXPECT_TRUE(first.outcome.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !second.outcome.isEmpty(); }));
    EXPECT_EQ(first.outcome, "completed");
    EXPECT_EQ(second.outcome, "completed");
    EXPECT_EQ(clock.pendingCalls(), 0);  // their time limits were cancelled
}

TEST(Completion, TimesOutOnItsClockAndIgnoresALateOutcome) {
    test::FakeClock clock;
    Completion completion;
    Watch watch(completion, 5s, clock);
    // One millisecond short of the limit, so that the next step lands exactly on five seconds.
    clock.advance(4999ms);
    EXPECT_TRUE(watch.outcome.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(watch.outcome, "timed out");
    completion.complete();
    // Gives a wrongly scheduled resumption the chance to run before the outcome is checked again.
    test::settle();
    EXPECT_EQ(watch.outcome, "timed out");
}

TEST(Completion, TheFirstOutcomeWins) {
    test::FakeClock clock;
    Completion completion;
    completion.fail(std::make_exception_ptr(StateError("The broker disconnected.")));
    completion.complete();
    completion.fail(std::make_exception_ptr(StateError("later")));
    Watch watch(completion, 5s, clock);  // already complete: no suspension
    EXPECT_EQ(watch.outcome, "The broker disconnected.");
}

}  // namespace
}  // namespace norvu
