// The back-off between the broker link's runs: the nominal doubling up to its cap, and the jitter
// that spreads each wait over half to all of it.
#include "services/broker_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace norvu {
namespace {

using namespace std::chrono_literals;

const std::vector<std::chrono::milliseconds> nominalWaits{1s, 2s, 4s, 8s, 16s, 16s, 16s};

TEST(ReconnectBackoff, EachWaitLiesBetweenHalfAndAllOfItsNominalLength) {
    // The ends of the draws' range, its middle, and draws outside it that a source might give.
    const struct {
        double draw;
        double share;
    } cases[] = {{0.0, 0.5}, {0.5, 0.75}, {0.999, 0.9995}, {1.0, 1.0}, {-3.0, 0.5}, {7.0, 1.0}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.draw);
        ReconnectBackoff backoff([&] { return each.draw; });
        for (const std::chrono::milliseconds nominal : nominalWaits) {
            const std::chrono::milliseconds wait = backoff.next();
            EXPECT_GE(wait, nominal / 2);
            EXPECT_LE(wait, nominal);
            EXPECT_NEAR(static_cast<double>(wait.count()), nominal.count() * each.share, 1.0);
        }
    }
}

TEST(ReconnectBackoff, AResetStartsTheSequenceOver) {
    ReconnectBackoff backoff([] { return 1.0; });
    for (int i = 0; i < 6; ++i) {
        backoff.next();
    }
    backoff.reset();
    EXPECT_EQ(backoff.next(), 1s);
    EXPECT_EQ(backoff.next(), 2s);
}

TEST(ReconnectBackoff, TheSystemsDrawsSpreadOverTheRange) {
    double lowest = 1.0;
    double highest = 0.0;
    for (int i = 0; i < 1000; ++i) {
        const double draw = systemJitter();
        ASSERT_GE(draw, 0.0);
        ASSERT_LT(draw, 1.0);
        lowest = std::min(lowest, draw);
        highest = std::max(highest, draw);
    }
    EXPECT_LT(lowest, 0.1);
    EXPECT_GT(highest, 0.9);
}

}  // namespace
}  // namespace norvu
