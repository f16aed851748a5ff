// WebSocket channels that never leave the process: the test reads every frame a client sends and
// delivers the broker's frames itself. Frames arrive at once; the outcome of open() after the
// current event, as a real socket's would. A network of them stands for the brokers a client may
// reach, which the test takes down and brings up.
#pragma once

#include "base/broker_protocol.h"
#include "base/json_codec.h"
#include "platform/web_socket_channel.h"

#include <QCborMap>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace norvu::test {

class FakeWebSocketChannel final : public WebSocketChannel {
  public:
    // Decides how an open ends: true opens the socket, false fails it.
    std::function<bool(const QUrl&)> accepts = [](const QUrl&) { return true; };
    // Answers "register" with "registered" for the mode and ID it names.
    bool registersAtOnce = true;
    // False: an open never ends, as with a server that takes the connection but never finishes
    // the handshake.
    bool handshakes = true;
    // Answers "ping" with "pong", as a live broker does; false stands for a broker that hangs.
    bool answersProbes = true;

    void open(const QUrl& url) override {
        _url = url;
        _opening = true;
        if (!handshakes) {
            return;
        }
        QTimer::singleShot(0, this, [this] {
            if (!std::exchange(_opening, false)) {
                return;  // closed meanwhile
            }
            if (!accepts(_url)) {
                emit failed(QStringLiteral("Connection refused"));
                return;
            }
            _open = true;
            emit opened();
        });
    }
    bool isOpen() const override { return _open; }
    void sendText(const QString& text) override {
        _sent.append(text);
        const auto message = decodeJsonObject(text.toUtf8());
        if (registersAtOnce && message &&
            wire::typeOf(*message) == wire::MessageType::registration) {
            const wire::RegistrationRequest registration = wire::parseRegistration(*message);
            const QCborMap registered =
                wire::registered(registration.deviceId, registration.clientMode);
            QTimer::singleShot(0, this, [this, registered] { deliver(registered); });
        }
        // At once: a test that moves its clock far ahead in one step still meets a live broker.
        if (answersProbes && message && wire::typeOf(*message) == wire::MessageType::ping) {
            deliver(wire::message(wire::MessageType::pong));
        }
    }
    // An open still under way ends too, and says so, as a real socket does.
    QCoro::Task<void> close() override {
        if (std::exchange(_opening, false)) {
            emit ended({});
        }
        end();
        co_return;
    }

    // The broker's side.
    void deliver(const QCborMap& message) { deliverText(QString::fromUtf8(encodeJson(message))); }
    void deliverText(const QString& text) {
        if (_open) {
            emit textReceived(text);
        }
    }
    // The socket ends as a link closed by the broker does, with the broker's reason or none.
    void end(const QString& reason = {}) {
        if (std::exchange(_open, false)) {
            emit ended(reason);
        }
    }
    // The socket breaks as a link to a broker that died does: an error, then the end.
    void fail(const QString& error) {
        if (std::exchange(_open, false)) {
            emit failed(error);
            emit ended({});
        }
    }
    const QUrl& url() const { return _url; }
    qsizetype sentCount() const { return _sent.size(); }
    // Every frame sent, from index from on, decoded; frames that are not JSON objects are left out.
    QList<QCborMap> sentMessages(qsizetype from = 0) const {
        QList<QCborMap> messages;
        for (const QString& text : _sent.sliced(from)) {
            if (const auto message = decodeJsonObject(text.toUtf8())) {
                messages.append(*message);
            }
        }
        return messages;
    }
    // The sent messages of one type, oldest first.
    QList<QCborMap> sentOfType(wire::MessageType type) const {
        QList<QCborMap> matching;
        for (const QCborMap& message : sentMessages()) {
            if (wire::typeOf(message) == type) {
                matching.append(message);
            }
        }
        return matching;
    }

  private:
    QUrl _url;
    bool _opening = false;
    bool _open = false;
    QStringList _sent;
};

// The factory a client is given, and every channel it made, newest last. Every address is
// reachable until the test takes it down.
class FakeWebSocketNetwork {
  public:
    std::function<void(FakeWebSocketChannel&)> configure = [](FakeWebSocketChannel&) {};

    WebSocketChannelFactory factory() {
        return [this]() -> std::unique_ptr<WebSocketChannel> {
            auto channel = std::make_unique<FakeWebSocketChannel>();
            channel->accepts = [down = _down](const QUrl& url) { return !down->contains(url); };
            configure(*channel);
            _channels.append(channel.get());
            return channel;
        };
    }
    // The newest channel; null when none was made or it is gone.
    FakeWebSocketChannel* latest() const {
        return _channels.isEmpty() ? nullptr : _channels.last().data();
    }
    // The newest channel opened to url; null when there is none.
    FakeWebSocketChannel* latestTo(const QUrl& url) const {
        for (auto channel = _channels.rbegin(); channel != _channels.rend(); ++channel) {
            if (*channel && (*channel)->url() == url) {
                return channel->data();
            }
        }
        return nullptr;
    }
    qsizetype count() const { return _channels.size(); }

    // The broker at url dies: its open links break and new ones are refused.
    void takeDown(const QUrl& url) {
        _down->insert(url);
        // A copy: a client may open its next channel while hearing of the break.
        const auto channels = _channels;
        for (const auto& channel : channels) {
            if (channel && channel->url() == url) {
                channel->fail(QStringLiteral("The remote host closed the connection"));
            }
        }
    }
    void bringUp(const QUrl& url) { _down->remove(url); }

  private:
    QList<QPointer<FakeWebSocketChannel>> _channels;
    // Shared with the channels, which may outlive the network.
    std::shared_ptr<QSet<QUrl>> _down = std::make_shared<QSet<QUrl>>();
};

}  // namespace norvu::test
