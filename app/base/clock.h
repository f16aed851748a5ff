// Time as the program's timers and expiries see it: a monotonic reading and one-shot timers.
// Everything that waits or expires goes through a Clock, so tests can move time forward at will.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace norvu {

// A scheduled call; destroying it cancels the call if it has not run yet.
class ScheduledCall {
  public:
    virtual ~ScheduledCall() = default;
};

class Clock {
  public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary fixed start; never goes backwards.
    virtual qint64 elapsedMs() const = 0;
    // Runs call once from the event loop after delay, unless the handle is destroyed first. The
    // call never runs inside schedule() itself.
    virtual std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay,
                                                    std::function<void()> call) = 0;

    // The real clock: a monotonic stopwatch and Qt timers.
    static Clock& system();
};

}  // namespace norvu
