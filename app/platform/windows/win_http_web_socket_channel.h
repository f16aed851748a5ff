// A WebSocketChannel on WinHTTP, the WebSocket client of Windows itself: TLS through Schannel
// with the server's certificate checked, and the user's proxy settings honoured. WinHTTP is used
// asynchronously, so no call ever blocks the channel's thread, and closing the connection cancels
// whatever is under way without waiting for it. Each step of the opening handshake has a time
// limit within the open limit, and incoming messages are capped so a hostile broker cannot make
// the program buffer without bound.
#pragma once

#include "platform/web_socket_channel.h"

#include <chrono>
#include <memory>

namespace norvu {

class WinHttpWebSocketChannel final : public WebSocketChannel {
    Q_OBJECT

  public:
    static constexpr qsizetype maxIncomingMessageBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds closeHandshakeLimit{2000};
    // Name lookup, connection, request and response each; the open limit is 10 s.
    static constexpr std::chrono::milliseconds handshakeStepLimit{10000};

    WinHttpWebSocketChannel();
    ~WinHttpWebSocketChannel() override;

    void open(const QUrl& url) override;
    bool isOpen() const override;
    void sendText(const QString& text) override;
    QCoro::Task<void> close() override;

  private:
    class Connection;

    void _opened();
    void _ended(const QString& reason);
    void _failed(const QString& error);

    // Shared with WinHTTP's threads, which may still report on it after the channel let it go.
    std::shared_ptr<Connection> _connection;
    enum class State { idle, opening, open, ended } _state = State::idle;
};

}  // namespace norvu
