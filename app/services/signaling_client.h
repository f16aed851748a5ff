// The device's one link to a broker: a WebSocket carrying JSON objects as text frames. It opens
// the socket, registers as host or viewer, then hands every broker message to its owner. Every
// asynchronous step checks that the socket it works on is still the current one, so an older
// connect can never disturb a newer one.
#pragma once

#include "base/clock.h"
#include "base/completion.h"
#include "platform/web_socket_channel.h"
#include "services/broker_link_check.h"

#include <QCborMap>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace norvu {

struct SignalingTimeouts {
    std::chrono::milliseconds open{10000};
    std::chrono::milliseconds acknowledgement{10000};
    // A registered link that has carried nothing from the broker for `quiet` is asked for a sign
    // of life, and counts as lost when none comes within `answer`.
    std::chrono::milliseconds quiet{10000};
    std::chrono::milliseconds answer{5000};
};

class SignalingClient : public QObject {
    Q_OBJECT

  public:
    // Receives every broker message; its failures are swallowed so the next frame still arrives.
    using MessageHandler = std::function<QCoro::Task<void>(QCborMap message)>;
    // Told when a registered link is lost without the client closing it; the error may be null.
    using DisconnectHandler = std::function<void(std::exception_ptr error)>;

    SignalingClient(MessageHandler onMessage, DisconnectHandler onDisconnected,
                    WebSocketChannelFactory channelFactory = systemWebSocketChannelFactory(),
                    SignalingTimeouts timeouts = {}, Clock& clock = Clock::system());
    ~SignalingClient() override;
    SignalingClient(const SignalingClient&) = delete;
    SignalingClient& operator=(const SignalingClient&) = delete;

    // Opens a socket to uri and registers; completes once the broker accepted the registration.
    // Throws ArgumentError for a bad client mode, the socket's error, TimeoutError or StateError.
    QCoro::Task<void> zedezar(QString clientMode, QString deviceId, QUrl uri);
    bool isRegistered() const;
    // A socket is open, registered or not.
    bool isOpen() const;
    // Writes one frame; throws StateError when no socket is open. Needs no registration.
    void send(const QCborMap& message);
    // Closes the socket and stops listening; safe at any time.
    QCoro::Task<void> close();

  private:
    // The frame and end-of-socket connections of one socket.
    struct Subscription {
        std::vector<QMetaObject::Connection> connections;
        void cancel();
    };

    QCoro::Task<void> _openChannel(std::shared_ptr<WebSocketChannel> channel, QUrl uri);
    void _subscribe(const std::shared_ptr<WebSocketChannel>& channel, const QString& sentDeviceId,
                    const QString& clientMode);
    QCoro::Task<void> _handleFrame(std::shared_ptr<WebSocketChannel> channel, QString text,
                                   QString sentDeviceId, QString clientMode);
    void _handleDisconnect(std::exception_ptr error);
    void _watchLink();
    void _handleSilence();

    MessageHandler _onMessage;
    DisconnectHandler _onDisconnected;
    WebSocketChannelFactory _channelFactory;
    SignalingTimeouts _timeouts;
    Clock& _clock;  // runs the open and acknowledgement time-outs

    std::shared_ptr<WebSocketChannel> _channel;
    std::unique_ptr<Subscription> _subscription;
    // Exists while the link is registered.
    std::unique_ptr<BrokerLinkCheck> _linkCheck;
    // Exists while a zedezar waits for "registered".
    std::shared_ptr<Completion> _pendingRegistration;
    // Set while the client closes the socket itself, so the end is not reported as a loss.
    bool _closing = false;
    bool _registered = false;
};

}  // namespace norvu
