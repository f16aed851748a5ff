// A WebSocketChannel on WinHTTP, the WebSocket client of Windows itself: TLS through Schannel
// with the server's certificate checked, and the user's proxy settings honoured. WinHTTP's calls
// block, so the handshake and the reads run on a thread of the channel's own and the writes on a
// second one; every outcome is posted back to the channel's thread. Incoming messages are capped
// so a hostile broker cannot make the program buffer without bound.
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

    std::unique_ptr<Connection> _connection;
    enum class State { idle, opening, open, ended } _state = State::idle;
};

}  // namespace norvu
