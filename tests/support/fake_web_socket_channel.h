// WebSocket channels that never leave the process: the test reads every frame a client sends and
// delivers the broker's frames itself. Frames arrive at once; the outcome of open() after the
// current event, as a real socket's would.
#pragma once

#include "base/json_codec.h"
#include "platform/web_socket_channel.h"

#include <QCborMap>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace norvu::test {

class FakeWebSocketChannel final : public WebSocketChannel {
  public:
    // Decides how an open ends: true opens the socket, false fails it.
    std::function<bool(const QUrl&)> accepts = [](const QUrl&) { return true; };
    // Answers "register" with "registered" for the mode and ID it names.
    bool registersAtOnce = true;

    void open(const QUrl& url) override {
        _url = url;
        QTimer::singleShot(0, this, [this] {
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
            message->value(QStringLiteral("type")).toString() == QLatin1String("register")) {
            QCborMap registered;
            registered.insert(QStringLiteral("type"), QStringLiteral("registered"));
            registered.insert(QStringLiteral("deviceId"),
                              message->value(QStringLiteral("deviceId")));
            registered.insert(QStringLiteral("clientMode"),
                              message->value(QStringLiteral("clientMode")));
            QTimer::singleShot(0, this, [this, registered] { deliver(registered); });
        }
    }
    QCoro::Task<void> close() override {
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
    // The socket ends as a dropped link does.
    void end() {
        if (std::exchange(_open, false)) {
            emit ended();
        }
    }
    const QUrl& url() const { return _url; }
    // Every frame sent, decoded; frames that are not JSON objects are left out.
    QList<QCborMap> sentMessages() const {
        QList<QCborMap> messages;
        for (const QString& text : _sent) {
            if (const auto message = decodeJsonObject(text.toUtf8())) {
                messages.append(*message);
            }
        }
        return messages;
    }
    // The sent messages of one type, oldest first.
    QList<QCborMap> sentOfType(const QString& type) const {
        QList<QCborMap> matching;
        for (const QCborMap& message : sentMessages()) {
            if (message.value(QStringLiteral("type")).toString() == type) {
                matching.append(message);
            }
        }
        return matching;
    }

  private:
    QUrl _url;
    bool _open = false;
    QStringList _sent;
};

// The factory a client is given, and every channel it made, newest last.
class FakeWebSocketNetwork {
  public:
    std::function<void(FakeWebSocketChannel&)> configure = [](FakeWebSocketChannel&) {};

    WebSocketChannelFactory factory() {
        return [this]() -> std::unique_ptr<WebSocketChannel> {
            auto channel = std::make_unique<FakeWebSocketChannel>();
            configure(*channel);
            _channels.append(channel.get());
            return channel;
        };
    }
    // The newest channel; null when none was made or it is gone.
    FakeWebSocketChannel* latest() const {
        return _channels.isEmpty() ? nullptr : _channels.last().data();
    }
    qsizetype count() const { return _channels.size(); }

  private:
    QList<QPointer<FakeWebSocketChannel>> _channels;
};

}  // namespace norvu::test
