// A token bucket over message arrivals: it admits a burst up to its capacity and then a steady
// rate, so a normal signaling exchange never trips it and a flood always does.
#pragma once

#include <chrono>

namespace norvu::broker {

class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double perSecond, double capacity, Clock::time_point start);

    // Takes one token for an arrival at `now`; false when none is left.
    bool admit(Clock::time_point now);

  private:
    double _perSecond;
    double _capacity;
    double _tokens;
    Clock::time_point _refilledAt;
};

}  // namespace norvu::broker
