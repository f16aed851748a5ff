// One connection to the cluster's Redis on the Qt event loop, through hiredis. It reconnects by
// itself after every loss, authenticates first when a password is set, and renews its
// subscriptions, so its owner only ever sees it become ready or get lost. A connection that has
// subscribed carries nothing but its subscriptions, as Redis requires.
#pragma once

#include "redis_reply.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

struct redisAsyncContext;

namespace norvu::broker {

// Where the cluster's Redis listens, and its password (empty: none). The password is a secret:
// it is never logged.
struct RedisEndpoint {
    QString host;
    quint16 port = 6379;
    QByteArray password;
};

class RedisConnection : public QObject {
    Q_OBJECT

  public:
    // A reply, or none when the connection was lost (or never there) before it came.
    using ReplyHandler = std::function<void(std::optional<RedisReply>)>;

    RedisConnection(RedisEndpoint endpoint, QString purpose, QObject* parent = nullptr);
    ~RedisConnection() override;
    RedisConnection(const RedisConnection&) = delete;
    RedisConnection& operator=(const RedisConnection&) = delete;

    // Connects, and from then on reconnects after every loss.
    void open();
    bool isReady() const noexcept { return _ready; }

    // Sends one command. Without a connection the handler runs at once with none; it never runs
    // after this object is gone.
    void command(const QList<QByteArray>& arguments, ReplyHandler done = {});
    // Subscribes to the channel, now and after every reconnect; its messages come as message().
    void subscribe(const QByteArray& channel);

  signals:
    void ready();  // connected, authenticated and subscribed
    void lost();   // the connection went; commands in flight got none
    void message(const QByteArray& channel, const QByteArray& payload);

  private:
    static void _onConnected(const redisAsyncContext* context, int status);
    static void _onDisconnected(const redisAsyncContext* context, int status);
    static void _onReply(redisAsyncContext* context, void* reply, void* handler);
    static void _onSubscription(redisAsyncContext* context, void* reply, void* self);

    void _connect();
    void _authenticated(const std::optional<RedisReply>& reply);
    void _gone(const QString& why);
    void _send(const QList<QByteArray>& arguments,
               void (*callback)(redisAsyncContext*, void*, void*), void* data);

    RedisEndpoint _endpoint;
    QString _purpose;  // for the log: which of the broker's connections this is
    redisAsyncContext* _context = nullptr;
    bool _ready = false;
    bool _opened = false;
    bool _reportedDown = false;  // the log says so once per outage, not once per retry
    QList<QByteArray> _channels;
    QTimer _retry;
};

}  // namespace norvu::broker
