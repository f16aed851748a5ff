#include "services/signaling_client.h"

#include "base/broker_protocol.h"
#include "base/failures.h"
#include "base/json_codec.h"
#include "base/run_detached.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace norvu {
namespace {

QString cancelledText() {
    return QStringLiteral("Broker registration was cancelled.");
}
QString disconnectedText() {
    return QStringLiteral("The broker disconnected before registration completed.");
}
// A link the broker closed, in its own words where it gave a reason.
QString closedText(const QString& reason) {
    return reason.isEmpty() ? disconnectedText() : reason;
}

// Channels are released with deleteLater: the last reference often goes inside one of the
// channel's own signals.
std::shared_ptr<WebSocketChannel> makeChannel(const WebSocketChannelFactory& factory) {
    return {factory().release(), [](WebSocketChannel* channel) { channel->deleteLater(); }};
}

// Starts opening and waits for the outcome; throws the socket's error or TimeoutError.
QCoro::Task<void> openChannel(std::shared_ptr<WebSocketChannel> channel, QUrl uri,
                              std::chrono::milliseconds timeout, Clock& clock) {
    QString closeReason;
    Completion opening;
    QObject::connect(channel.get(), &WebSocketChannel::opened, &opening,
                     [&opening] { opening.complete(); });
    QObject::connect(channel.get(), &WebSocketChannel::failed, &opening,
                     [&opening](const QString& error) {
                         opening.fail(std::make_exception_ptr(NetworkError(error)));
                     });
    // A refused connection reports its end before its error; the error says more, so the end
    // counts only when no error follows in the same turn of the event loop.
    QObject::connect(
        channel.get(), &WebSocketChannel::ended, &opening,
        [&opening, &closeReason](const QString& reason) {
            closeReason = reason;
            QTimer::singleShot(0, &opening, [&opening, reason] {
                opening.fail(std::make_exception_ptr(NetworkError(closedText(reason))));
            });
        });
    channel->open(uri);
    if (!co_await opening.wait(timeout, clock)) {
        throw TimeoutError(QStringLiteral("The broker connection did not open in time."), timeout);
    }
    if (!channel->isOpen()) {
        throw StateError(closedText(closeReason));
    }
}

}  // namespace

void SignalingClient::Subscription::cancel() {
    for (const QMetaObject::Connection& connection : connections) {
        QObject::disconnect(connection);
    }
    connections.clear();
}

SignalingClient::SignalingClient(MessageHandler onMessage, DisconnectHandler onDisconnected,
                                 WebSocketChannelFactory channelFactory, SignalingTimeouts timeouts,
                                 Clock& clock)
    : _onMessage(std::move(onMessage)),
      _onDisconnected(std::move(onDisconnected)),
      _channelFactory(std::move(channelFactory)),
      _timeouts(timeouts),
      _clock(clock) {}

SignalingClient::~SignalingClient() {
    // A connect still waiting for its acknowledgement gives up at once instead of at its
    // time-out; it finds this client gone and touches nothing of it.
    if (auto pending = _pendingRegistration) {
        pending->fail(std::make_exception_ptr(StateError(cancelledText())));
    }
}

bool SignalingClient::isRegistered() const {
    return _channel && _subscription && _registered;
}

bool SignalingClient::isOpen() const {
    return _channel && _channel->isOpen();
}

QCoro::Task<void> SignalingClient::zedezar(QString clientMode, QString deviceId, QUrl uri) {
    if (clientMode != QLatin1String("host") && clientMode != QLatin1String("viewer")) {
        throw ArgumentError(QStringLiteral("clientMode"),
                            QStringLiteral("Client mode must be host or viewer."), clientMode);
    }
    QPointer<SignalingClient> self(this);
    co_await close();
    if (!self) {
        throw StateError(cancelledText());
    }
    _closing = false;
    _registered = false;
    const auto channel = makeChannel(_channelFactory);
    const auto pending = std::make_shared<Completion>();
    _channel = channel;
    _pendingRegistration = pending;
    const SignalingTimeouts timeouts = _timeouts;
    Clock& clock = _clock;

    std::exception_ptr failure;
    try {
        co_await openChannel(channel, uri, timeouts.open, clock);
        if (!self) {
            throw StateError(cancelledText());
        }
        _subscribe(channel, deviceId.toUpper(), clientMode);
        channel->sendText(QString::fromUtf8(encodeJson(wire::registration(deviceId, clientMode))));

        const bool acknowledged = co_await pending->wait(timeouts.acknowledgement, clock);
        if (!self) {
            throw StateError(cancelledText());
        }
        if (!acknowledged) {
            throw TimeoutError(
                QStringLiteral("The broker did not acknowledge registration in time."),
                timeouts.acknowledgement);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    // Undo only what is still this connect's own: a newer connect may own the fields by now.
    std::unique_ptr<Subscription> subscription;
    if (self) {
        if (_channel == channel) {
            _closing = true;
            _linkCheck.reset();
            subscription = std::move(_subscription);
            _channel.reset();
            _registered = false;
        }
        if (_pendingRegistration == pending) {
            _pendingRegistration.reset();
        }
    }
    co_await channel->close();
    if (subscription) {
        subscription->cancel();
    }
    std::rethrow_exception(failure);
}

void SignalingClient::_subscribe(const std::shared_ptr<WebSocketChannel>& channel,
                                 const QString& sentDeviceId, const QString& clientMode) {
    auto subscription = std::make_unique<Subscription>();
    const std::weak_ptr<WebSocketChannel> weakChannel = channel;
    // Events of a socket that is no longer the current one are dropped.
    auto current = [this, weakChannel] {
        auto locked = weakChannel.lock();
        return locked && locked == _channel ? locked : nullptr;
    };
    subscription->connections.push_back(
        connect(channel.get(), &WebSocketChannel::textReceived, this,
                [this, current, sentDeviceId, clientMode](const QString& text) {
                    if (auto channel = current()) {
                        _handleFrame(channel, text, sentDeviceId, clientMode);
                    }
                }));
    subscription->connections.push_back(connect(
        channel.get(), &WebSocketChannel::failed, this, [this, current](const QString& error) {
            if (current()) {
                _handleDisconnect(std::make_exception_ptr(NetworkError(error)));
            }
        }));
    subscription->connections.push_back(connect(
        channel.get(), &WebSocketChannel::ended, this, [this, current](const QString& reason) {
            if (current()) {
                // Closed saying why: a failure in the broker's own words.
                _handleDisconnect(reason.isEmpty()
                                      ? nullptr
                                      : std::make_exception_ptr(StateError(closedText(reason))));
            }
        }));
    _subscription = std::move(subscription);
}

QCoro::Task<void> SignalingClient::_handleFrame(std::shared_ptr<WebSocketChannel> channel,
                                                QString text, QString sentDeviceId,
                                                QString clientMode) {
    try {
        if (_channel != channel) {
            co_return;
        }
        const bool probing = _linkCheck && _linkCheck->awaitingAnswer();
        if (_linkCheck) {
            _linkCheck->heard();
        }
        const auto message = decodeJsonObject(text.toUtf8());
        if (!message) {
            co_return;
        }
        const std::optional<wire::MessageType> type = wire::typeOf(*message);
        // The answer to the link check, which hearing it was. A broker of an earlier version
        // answers with a refusal of the unknown message instead.
        if (type == wire::MessageType::pong ||
            (probing && type == wire::MessageType::error &&
             wire::hasCode(*message, QLatin1String(wire::refusal::unknownType)))) {
            co_return;
        }
        if (type == wire::MessageType::registered) {
            if (!wire::confirms(*message, sentDeviceId, clientMode)) {
                if (_pendingRegistration) {
                    _pendingRegistration->fail(std::make_exception_ptr(StateError(
                        QStringLiteral("The broker returned a mismatched registration."))));
                }
                co_return;
            }
            _registered = true;
            _watchLink();
            // Acknowledged: from here a lost link is a loss of a registered client, not a failed
            // connect, even before the connect itself has resumed.
            if (const auto pending = std::exchange(_pendingRegistration, nullptr)) {
                pending->complete();
            }
        } else if (type == wire::MessageType::error && _pendingRegistration) {
            _pendingRegistration->fail(std::make_exception_ptr(
                StateError(QStringLiteral("The broker rejected device registration."))));
        }
        // The handler may outlive this client; it is called through a copy.
        const MessageHandler handler = _onMessage;
        co_await handler(*message);
    } catch (...) {
        // A failure in one message's handling never stops the next frame.
    }
}

void SignalingClient::_watchLink() {
    _linkCheck = std::make_unique<BrokerLinkCheck>(
        _clock, _timeouts.quiet, _timeouts.answer,
        [this] {
            _channel->sendText(
                QString::fromUtf8(encodeJson(wire::message(wire::MessageType::ping))));
        },
        [this] { _handleSilence(); });
}

void SignalingClient::_handleSilence() {
    // A dead link may never end by itself: it is dropped here, and its end is no longer heard.
    const auto channel = _channel;
    _handleDisconnect(std::make_exception_ptr(
        TimeoutError(QStringLiteral("The broker stopped answering."), _timeouts.answer)));
    runDetached(channel->close());
}

void SignalingClient::_handleDisconnect(std::exception_ptr error) {
    const auto pending = _pendingRegistration;
    _linkCheck.reset();
    if (_subscription) {
        _subscription->cancel();  // an error ends the listening; nothing more of this socket
    }
    _subscription.reset();
    _channel.reset();
    _registered = false;
    if (pending) {
        pending->fail(error ? error : std::make_exception_ptr(StateError(disconnectedText())));
    } else if (!_closing && _onDisconnected) {
        _onDisconnected(error);
    }
}

void SignalingClient::send(const QCborMap& message) {
    if (!isOpen()) {
        throw StateError(QStringLiteral("The signaling connection is not open."));
    }
    _channel->sendText(QString::fromUtf8(encodeJson(message)));
}

QCoro::Task<void> SignalingClient::close() {
    _closing = true;
    _linkCheck.reset();
    const auto subscription = std::move(_subscription);
    const auto channel = std::move(_channel);
    const auto pending = std::move(_pendingRegistration);
    _subscription.reset();
    _channel.reset();
    _pendingRegistration.reset();
    _registered = false;
    if (pending) {
        pending->fail(std::make_exception_ptr(StateError(cancelledText())));
    }
    if (channel) {
        co_await channel->close();
    }
    if (subscription) {
        subscription->cancel();
    }
}

}  // namespace norvu
