/*
 * Keeps one hiredis async context connected and drives it from the Qt event loop through
 * NotifierAdapter. open() starts _connect(); once the socket is up and any password is accepted,
 * _authenticated() sends the stored subscriptions and announces ready(). Failures and losses end
 * in _gone(), whose timer leads back to _connect(). The static callbacks find their object through
 * the context's data pointer, which the destructor clears so that late callbacks do nothing.
 */
#include "redis_connection.h"

#include "broker_log.h"

#include <QSocketNotifier>

#include <hiredis/async.h>

#include <memory>
#include <vector>

namespace norvu::broker {

namespace {

using namespace std::chrono_literals;

// Between attempts while Redis is away: short, since a restart of Redis takes about a second
// and cross-instance routing waits for it.
constexpr std::chrono::milliseconds retryInterval = 500ms;

// hiredis's hooks into an event loop, on Qt's socket notifiers. (The Qt adapter hiredis ships
// connects the Qt 5 signal activated(int), which Qt 6 no longer has.) hiredis calls cleanup when
// it frees the context, after which this only waits to be deleted.
class NotifierAdapter final : public QObject {
  public:
    explicit NotifierAdapter(redisAsyncContext* context)
        : _context(context),
          _read(context->c.fd, QSocketNotifier::Read),
          _write(context->c.fd, QSocketNotifier::Write) {
        // A notifier starts enabled. Both stay off until hiredis asks for events, or an idle,
        // writable socket would fire without pause.
        _read.setEnabled(false);
        _write.setEnabled(false);
        connect(&_read, &QSocketNotifier::activated, this, [this] {
            if (_context) {
                redisAsyncHandleRead(_context);
            }
        });
        connect(&_write, &QSocketNotifier::activated, this, [this] {
            if (_context) {
                redisAsyncHandleWrite(_context);
            }
        });
        context->ev.data = this;
        context->ev.addRead = [](void* self) { adapter(self)._read.setEnabled(true); };
        context->ev.delRead = [](void* self) { adapter(self)._read.setEnabled(false); };
        context->ev.addWrite = [](void* self) { adapter(self)._write.setEnabled(true); };
        context->ev.delWrite = [](void* self) { adapter(self)._write.setEnabled(false); };
        context->ev.cleanup = [](void* self) {
            NotifierAdapter& a = adapter(self);
            a._read.setEnabled(false);
            a._write.setEnabled(false);
            a._context = nullptr;
            // Cleanup may run inside redisAsyncHandleRead() or redisAsyncHandleWrite(), so under a
            // notifier's own signal; deleting this object at once would destroy that notifier
            // while it is still emitting.
            a.deleteLater();
        };
    }

  private:
    static NotifierAdapter& adapter(void* self) { return *static_cast<NotifierAdapter*>(self); }

    redisAsyncContext* _context;
    QSocketNotifier _read;
    QSocketNotifier _write;
};

RedisConnection* ownerOf(const redisAsyncContext* context) {
    return static_cast<RedisConnection*>(context->data);
}

}  // namespace

RedisConnection::RedisConnection(RedisEndpoint endpoint, QString purpose, QObject* parent)
    : QObject(parent), _endpoint(std::move(endpoint)), _purpose(std::move(purpose)) {
    _retry.setSingleShot(true);
    _retry.setInterval(retryInterval);
    connect(&_retry, &QTimer::timeout, this, &RedisConnection::_connect);
}

RedisConnection::~RedisConnection() {
    if (_context) {
        // Nothing hiredis calls back while it frees the context may reach this object.
        _context->data = nullptr;
        // Freeing runs the pending callbacks with a null reply; _onReply() then deletes its
        // handler without calling it, since ownerOf() gives null.
        redisAsyncFree(_context);
    }
}

void RedisConnection::open() {
    if (!std::exchange(_opened, true)) {
        _connect();
    }
}

void RedisConnection::command(const QList<QByteArray>& arguments, ReplyHandler done) {
    if (!done) {
        // Nobody waits for the reply: hiredis reads and drops it.
        _send(arguments, nullptr, nullptr);
        return;
    }
    // The handler travels through hiredis as a plain pointer, so exactly one place must take it
    // back: _onReply(), or _send() when the command could not be queued.
    _send(arguments, &RedisConnection::_onReply, new ReplyHandler(std::move(done)));
}

void RedisConnection::subscribe(const QByteArray& channel) {
    _channels.append(channel);
    if (_ready) {
        _send({"SUBSCRIBE", channel}, &RedisConnection::_onSubscription, this);
    }
}

void RedisConnection::_connect() {
    _context = redisAsyncConnect(_endpoint.host.toUtf8().constData(), _endpoint.port);
    // No callback is registered on the context yet, so this path reports the failure and frees the
    // context itself.
    if (!_context || _context->err) {
        _gone(_context ? QString::fromUtf8(_context->errstr) : QStringLiteral("out of memory"));
        if (_context) {
            redisAsyncFree(_context);
            _context = nullptr;
        }
        return;
    }
    _context->data = this;
    // The adapter has no parent and is deleted through hiredis's cleanup hook. It must be in place
    // before the connect callback is set, because setting that asks for the write event by which
    // hiredis notices that the connection is up.
    new NotifierAdapter(_context);
    redisAsyncSetConnectCallback(_context, &RedisConnection::_onConnected);
    redisAsyncSetDisconnectCallback(_context, &RedisConnection::_onDisconnected);
    // Queued before the connection is up, so AUTH goes out ahead of anything the owner sends.
    if (!_endpoint.password.isEmpty()) {
        command({"AUTH", _endpoint.password},
                [this](const std::optional<RedisReply>& reply) { _authenticated(reply); });
    }
}

void RedisConnection::_onConnected(const redisAsyncContext* context, int status) {
    RedisConnection* self = ownerOf(context);
    if (!self) {
        return;
    }
    if (status != REDIS_OK) {
        // hiredis frees the context once this returns.
        self->_context = nullptr;
        self->_gone(QString::fromUtf8(context->errstr));
        return;
    }
    if (self->_endpoint.password.isEmpty()) {
        self->_authenticated(std::nullopt);
    }
}

void RedisConnection::_authenticated(const std::optional<RedisReply>& reply) {
    // An absent reply has two meanings. Without a password it is _onConnected() saying go on; with
    // one, the connection went before AUTH was answered, and the connect or disconnect callback
    // deals with that.
    if (!_endpoint.password.isEmpty() && (!reply || reply->isError())) {
        if (reply) {
            writeLogLine(QStringLiteral("the cluster's Redis refused the broker's password (%1)")
                             .arg(_purpose));
            redisAsyncDisconnect(_context);
        }
        return;
    }
    for (const QByteArray& channel : std::as_const(_channels)) {
        _send({"SUBSCRIBE", channel}, &RedisConnection::_onSubscription, this);
    }
    // Set after the loop and before ready(), so a channel that a slot of ready() subscribes to is
    // sent at once, and only once. The SUBSCRIBE commands have been handed to hiredis by now, but
    // Redis need not have confirmed them.
    _ready = true;
    _reportedDown = false;
    // What the owner sends on being ready goes out before the line, which tests wait for.
    emit ready();
    writeLogLine(QStringLiteral("connected to the cluster's Redis at %1:%2 (%3)")
                     .arg(_endpoint.host)
                     .arg(_endpoint.port)
                     .arg(_purpose));
}

void RedisConnection::_onDisconnected(const redisAsyncContext* context, int /*status*/) {
    if (RedisConnection* self = ownerOf(context)) {
        self->_context = nullptr;
        self->_gone(QString::fromUtf8(context->errstr));
    }
}

// When three attempts in a row fail, the first call logs and the next two only restart the timer.
// lost() is emitted only if ready() came before, so the owner sees them in pairs.
void RedisConnection::_gone(const QString& why) {
    const bool wasReady = std::exchange(_ready, false);
    if (!std::exchange(_reportedDown, true)) {
        writeLogLine(QStringLiteral("the cluster's Redis at %1:%2 is unreachable (%3): %4")
                         .arg(_endpoint.host)
                         .arg(_endpoint.port)
                         .arg(_purpose, why.isEmpty() ? QStringLiteral("connection closed") : why));
    }
    _retry.start();
    if (wasReady) {
        emit lost();
    }
}

void RedisConnection::_onReply(redisAsyncContext* context, void* reply, void* handler) {
    const std::unique_ptr<ReplyHandler> done(static_cast<ReplyHandler*>(handler));
    if (!ownerOf(context) || !*done) {
        return;
    }
    if (reply) {
        (*done)(RedisReply(*static_cast<redisReply*>(reply)));
    } else {
        (*done)(std::nullopt);
    }
}

void RedisConnection::_onSubscription(redisAsyncContext* context, void* reply, void* /*self*/) {
    RedisConnection* self = ownerOf(context);
    if (!self || !reply) {
        return;
    }
    const RedisReply message(*static_cast<redisReply*>(reply));
    const std::vector<RedisReply>& parts = message.elements();
    // The confirmation of a SUBSCRIBE has three parts too, "subscribe", the channel and a count,
    // so the first part decides. The parts "message", "a", "hi" become message("a", "hi").
    if (parts.size() == 3 && parts[0].text() == "message") {
        emit self->message(parts[1].text(), parts[2].text());
    }
}

void RedisConnection::_send(const QList<QByteArray>& arguments,
                            void (*callback)(redisAsyncContext*, void*, void*), void* data) {
    // Lengths go along with the pointers, so an argument may hold zero bytes. hiredis copies the
    // arguments, so both arrays need only last for the call.
    std::vector<const char*> pointers;
    std::vector<size_t> lengths;
    for (const QByteArray& argument : arguments) {
        pointers.push_back(argument.constData());
        lengths.push_back(static_cast<size_t>(argument.size()));
    }
    if (_context &&
        redisAsyncCommandArgv(_context, callback, data, static_cast<int>(arguments.size()),
                              pointers.data(), lengths.data()) == REDIS_OK) {
        return;
    }
    // Only with this callback is data a handler to be freed here. For a subscription it is the
    // connection itself, and nothing more is needed, as _channels is sent again on the next
    // connect.
    if (callback == &RedisConnection::_onReply) {
        // Later, so that a handler that sends again is not called back inside itself.
        const std::shared_ptr<ReplyHandler> done(static_cast<ReplyHandler*>(data));
        QTimer::singleShot(0, this, [done] {
            if (*done) {
                (*done)(std::nullopt);
            }
        });
    }
}

}  // namespace norvu::broker
