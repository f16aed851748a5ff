/*
 * Checks a token bucket limiter by handing it made-up times, so nothing here sleeps.
 */
#include "rate_limiter.h"

#include <gtest/gtest.h>

namespace norvu::broker {
namespace {

using namespace std::chrono_literals;

TEST(RateLimiterTest, AdmitsABurstThenTheSteadyRate) {
    const auto start = RateLimiter::Clock::time_point{} + 1h;
    // Ten tokens a second and room for 20, so one token takes 100 ms to return.
    RateLimiter limiter(10, 20, start);
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(limiter.admit(start)) << i;
    }
    EXPECT_FALSE(limiter.admit(start));
    EXPECT_FALSE(limiter.admit(start + 50ms));  // half a token
    // The refused call at 50 ms must leave its half token in place, or this one would fail.
    EXPECT_TRUE(limiter.admit(start + 100ms));
    EXPECT_FALSE(limiter.admit(start + 100ms));
}

TEST(RateLimiterTest, IdleTimeRefillsNoMoreThanTheBurst) {
    const auto start = RateLimiter::Clock::time_point{} + 1h;
    RateLimiter limiter(10, 20, start);
    EXPECT_TRUE(limiter.admit(start));
    const auto later = start + 24h;
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(limiter.admit(later)) << i;
    }
    EXPECT_FALSE(limiter.admit(later));
}

}  // namespace
}  // namespace norvu::broker
