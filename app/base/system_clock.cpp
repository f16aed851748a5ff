#include "base/clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace norvu {
namespace {

// Qt's single-shot timer never touches its context object after the call, so the call may
// destroy this handle; destroying it earlier cancels the call.
class TimerCall final : public ScheduledCall {
  public:
    TimerCall(std::chrono::milliseconds delay, std::function<void()> call) {
        QTimer::singleShot(delay, &_context, std::move(call));
    }

  private:
    QObject _context;
};

class SystemClock final : public Clock {
  public:
    SystemClock() { _stopwatch.start(); }

    qint64 elapsedMs() const override { return _stopwatch.elapsed(); }

    std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay,
                                            std::function<void()> call) override {
        return std::make_unique<TimerCall>(delay, std::move(call));
    }

  private:
    QElapsedTimer _stopwatch;
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace norvu
