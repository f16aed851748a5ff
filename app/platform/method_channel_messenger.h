// Carries encoded messages between the application and the native side of its windows, by
// channel name. The native side installs one handler per channel; the application sends and
// waits for the handler's reply. One instance serves the process; tests make their own.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace norvu {

// UI thread only.
class MethodChannelMessenger : public QObject {
  public:
    // Takes the reply, or none. Only the first call counts; a handler may keep it and call it
    // later. When every copy is dropped without a call, the sender gets none.
    using ReplyCallback = std::function<void(std::optional<QByteArray>)>;
    using Handler = std::function<void(const QByteArray& message, ReplyCallback reply)>;

    MethodChannelMessenger() = default;

    static MethodChannelMessenger& instance();

    // Replaces the channel's handler; an empty handler removes it.
    void setMessageHandler(const QString& channel, Handler handler);

    // The handler runs at once; its reply reaches the caller later, from the event loop. None
    // when the channel has no handler or the handler replied none. A failure thrown by the
    // handler is thrown here. A handler that keeps the callback and never calls it leaves the
    // caller waiting for good, its coroutine never freed.
    QCoro::Task<std::optional<QByteArray>> send(QString channel, QByteArray message);

  private:
    QHash<QString, Handler> _handlers;
};

}  // namespace norvu
