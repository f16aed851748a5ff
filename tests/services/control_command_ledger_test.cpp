/*
 * Checks the counter for control commands and the waits for paste answers, which are keyed by
 * sequence number and end by an answer, a timeout or a drop. Time is moved by hand on a fake
 * clock.
 */
#include "services/control_command_ledger.h"

#include "support/event_loop.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

using namespace std::chrono_literals;

TEST(ControlCommandLedger, NumbersCommandsFromOne) {
    ControlCommandLedger ledger;
    // Looking at the next number does not use it up, so the first take still gives 1.
    EXPECT_EQ(ledger.nextSequence(), 1);
    EXPECT_EQ(ledger.takeSequence(), 1);
    EXPECT_EQ(ledger.takeSequence(), 2);
}

TEST(ControlCommandLedger, EveryPasteWaitEndsWithItsAnswerOrAsNotAccepted) {
    test::FakeClock clock;
    ControlCommandLedger ledger;
    auto accepted = ledger.waitForPasteAnswer(1, 3s, clock);
    auto refused = ledger.waitForPasteAnswer(2, 3s, clock);
    auto unanswered = ledger.waitForPasteAnswer(3, 3s, clock);
    auto dropped = ledger.waitForPasteAnswer(4, 10s, clock);
    ledger.answerPaste(1, true);
    ledger.answerPaste(2, false);
    ledger.answerPaste(9, true);  // nobody waits for it
    // Ends the third wait at its 3 s limit; the fourth has 10 s and stays open until it is
    // dropped.
    clock.advance(3s);
    EXPECT_TRUE(test::runTask(std::move(accepted)));
    EXPECT_FALSE(test::runTask(std::move(refused)));
    EXPECT_FALSE(test::runTask(std::move(unanswered)));
    ledger.dropPendingPastes();
    EXPECT_FALSE(test::runTask(std::move(dropped)));
}

TEST(ControlCommandLedger, AnAnswerThatCameEarlyIsKept) {
    test::FakeClock clock;
    ControlCommandLedger ledger;
    auto answer = ledger.waitForPasteAnswer(1, 3s, clock);
    ledger.answerPaste(1, true);
    ledger.answerPaste(1, false);  // a second answer changes nothing
    EXPECT_TRUE(test::runTask(std::move(answer)));
}

}  // namespace
}  // namespace norvu
