// A clock that moves only when the test says so; scheduled calls run when advance() passes their
// time, in time order.
#pragma once

#include "base/clock.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace norvu::test {

class FakeClock final : public Clock {
  public:
    qint64 elapsedMs() const override { return _now; }

    std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay,
                                            std::function<void()> call) override {
        auto entry =
            std::make_shared<Entry>(Entry{_now + delay.count(), _nextOrder++, std::move(call)});
        _entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves time forward, running every call that falls due on the way.
    void advance(std::chrono::milliseconds step) {
        const qint64 target = _now + step.count();
        while (auto next = _nextDue(target)) {
            _now = next->due;
            next->cancelled = true;
            next->call();
        }
        _now = target;
    }

    // Calls scheduled and neither run nor cancelled.
    int pendingCalls() const {
        return static_cast<int>(std::count_if(_entries.begin(), _entries.end(),
                                              [](const auto& entry) { return !entry->cancelled; }));
    }

  private:
    struct Entry {
        qint64 due;
        int order;
        std::function<void()> call;
        bool cancelled = false;
    };
    struct Handle final : ScheduledCall {
        explicit Handle(std::shared_ptr<Entry> entry) : entry(std::move(entry)) {}
        ~Handle() override { entry->cancelled = true; }
        std::shared_ptr<Entry> entry;
    };

    std::shared_ptr<Entry> _nextDue(qint64 target) {
        std::erase_if(_entries, [](const auto& entry) { return entry->cancelled; });
        const auto next =
            std::min_element(_entries.begin(), _entries.end(), [](const auto& a, const auto& b) {
                return std::tie(a->due, a->order) < std::tie(b->due, b->order);
            });
        return next != _entries.end() && (*next)->due <= target ? *next : nullptr;
    }

    qint64 _now = 0;
    int _nextOrder = 0;
    std::vector<std::shared_ptr<Entry>> _entries;
};

}  // namespace norvu::test
