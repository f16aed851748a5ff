/*
 * Refills the bucket only when a message arrives, by the time since the last refill, so no timer
 * is needed: at 2 tokens per second, an empty bucket admits again after 0.5 s.
 */
#include "rate_limiter.h"

#include <algorithm>

namespace norvu::broker {

RateLimiter::RateLimiter(double perSecond, double capacity, Clock::time_point start)
    : _perSecond(perSecond), _capacity(capacity), _tokens(capacity), _refilledAt(start) {}

bool RateLimiter::admit(Clock::time_point now) {
    const std::chrono::duration<double> elapsed = now - _refilledAt;
    _tokens = std::min(_capacity, _tokens + std::max(0.0, elapsed.count()) * _perSecond);
    // A time before the last refill adds nothing and leaves the mark in place, so no interval is
    // credited twice.
    _refilledAt = std::max(_refilledAt, now);
    if (_tokens < 1.0) {
        return false;
    }
    _tokens -= 1.0;
    return true;
}

}  // namespace norvu::broker
