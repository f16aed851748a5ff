#include "platform/method_channel_messenger.h"

#include <QThread>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace norvu {
namespace {

// The reply one send waits for.
struct PendingReply {
    std::optional<QByteArray> reply;
    bool answered = false;
    std::coroutine_handle<> waiter;  // set once the sender is suspended
};

// From the event loop, so that the sender never runs inside the handler's call.
void resumeLater(std::coroutine_handle<> waiter) {
    QTimer::singleShot(0, [waiter] { waiter.resume(); });
}

void answer(PendingReply& pending, std::optional<QByteArray> reply) {
    if (pending.answered) {
        return;
    }
    pending.answered = true;
    pending.reply = std::move(reply);
    if (pending.waiter) {
        resumeLater(pending.waiter);
    }
}

// Shared by the copies of one reply callback: the last copy to go answers none, so a handler
// that drops the callback does not leave its sender waiting.
class Responder {
  public:
    explicit Responder(std::shared_ptr<PendingReply> pending) : _pending(std::move(pending)) {}
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder() { answer(*_pending, std::nullopt); }

    void reply(std::optional<QByteArray> reply) { answer(*_pending, std::move(reply)); }

  private:
    std::shared_ptr<PendingReply> _pending;
};

struct AwaitReply {
    PendingReply& pending;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        pending.waiter = handle;
        if (pending.answered) {
            resumeLater(handle);
        }
    }
    void await_resume() const noexcept {}
};

}  // namespace

MethodChannelMessenger& MethodChannelMessenger::instance() {
    static MethodChannelMessenger messenger;
    return messenger;
}

void MethodChannelMessenger::setMessageHandler(const QString& channel, Handler handler) {
    Q_ASSERT(thread() == QThread::currentThread());
    if (handler) {
        _handlers.insert(channel, std::move(handler));
    } else {
        _handlers.remove(channel);
    }
}

QCoro::Task<std::optional<QByteArray>> MethodChannelMessenger::send(QString channel,
                                                                    QByteArray message) {
    Q_ASSERT(thread() == QThread::currentThread());
    auto pending = std::make_shared<PendingReply>();
    {
        auto responder = std::make_shared<Responder>(pending);
        // A copy, so that a handler may replace or remove itself while it runs.
        const Handler handler = _handlers.value(channel);
        if (handler) {
            handler(message, [responder](std::optional<QByteArray> reply) {
                responder->reply(std::move(reply));
            });
        }
    }
    co_await AwaitReply{*pending};
    co_return std::move(pending->reply);
}

}  // namespace norvu
