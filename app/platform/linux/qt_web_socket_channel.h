// A WebSocketChannel on QWebSocket. TLS errors are never ignored: a certificate Qt does not
// trust fails the connection. Incoming messages are capped so a hostile broker cannot make the
// program buffer without bound.
#pragma once

#include "platform/web_socket_channel.h"

#include <QWebSocket>

#include <chrono>

namespace norvu {

class QtWebSocketChannel final : public WebSocketChannel {
    Q_OBJECT

  public:
    static constexpr quint64 maxIncomingMessageBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds closeHandshakeLimit{2000};

    QtWebSocketChannel();

    void open(const QUrl& url) override;
    bool isOpen() const override;
    void sendText(const QString& text) override;
    QCoro::Task<void> close() override;

  private:
    QWebSocket _socket;
};

}  // namespace norvu
