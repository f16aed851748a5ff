// An in-memory secure store for tests. It records every operation in the order issued, and can
// hold each one back for a while (so that callers' operations interleave) or make it fail.
#pragma once

#include "base/clock.h"
#include "base/failures.h"
#include "platform/secure_store.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <coroutine>
#include <memory>

namespace norvu::test {

class FakeSecureStore : public SecureStore {
  public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await _begin(QStringLiteral("read:") + key);
        co_return _values.contains(key) ? std::optional(_values.value(key)) : std::nullopt;
    }

    QCoro::Task<void> write(QString key, QString value) override {
        co_await _begin(QStringLiteral("write:") + key);
        _values.insert(key, value);
    }

    QCoro::Task<void> remove(QString key) override {
        co_await _begin(QStringLiteral("remove:") + key);
        _values.remove(key);
    }

    // The stored values, set and inspected without being recorded.
    std::optional<QString> value(const QString& key) const {
        return _values.contains(key) ? std::optional(_values.value(key)) : std::nullopt;
    }
    void setValue(const QString& key, const QString& value) { _values.insert(key, value); }

    // "read:KEY", "write:KEY" and "remove:KEY", in the order issued.
    const QStringList& operations() const { return _operations; }
    void clearOperations() { _operations.clear(); }

    // Every later operation completes this much later than issued on the clock; with one delay
    // for all, they still complete in the order issued, as the real store's do.
    void setDelay(std::chrono::milliseconds delay, Clock& clock) {
        _delay = delay;
        _clock = &clock;
    }

    // The operation ("write:KEY", ...) fails with failureMessage from now on.
    void failOn(const QString& operation) { _failing.insert(operation); }
    static QString failureMessage() { return QStringLiteral("The fake store failed."); }

  private:
    struct Pause {
        std::chrono::milliseconds delay;
        Clock* clock;
        // Shared, as the awaiter may be copied while it waits.
        std::shared_ptr<std::unique_ptr<ScheduledCall>> resumption;
        bool await_ready() const noexcept { return delay.count() == 0; }
        void await_suspend(std::coroutine_handle<> handle) const {
            *resumption = clock->schedule(delay, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };

    QCoro::Task<void> _begin(QString operation) {
        _operations.append(operation);
        const bool fails = _failing.contains(operation);
        Pause pause{_delay, _clock, std::make_shared<std::unique_ptr<ScheduledCall>>()};
        co_await pause;
        if (fails) {
            throw StateError(failureMessage());
        }
    }

    QMap<QString, QString> _values;
    QStringList _operations;
    std::chrono::milliseconds _delay{0};
    Clock* _clock = nullptr;
    QSet<QString> _failing;
};

}  // namespace norvu::test
