#include "platform/linux/qt_web_socket_channel.h"

#include "base/completion.h"

namespace norvu {

QtWebSocketChannel::QtWebSocketChannel() {
    _socket.setMaxAllowedIncomingMessageSize(maxIncomingMessageBytes);
    connect(&_socket, &QWebSocket::connected, this, &WebSocketChannel::opened);
    connect(&_socket, &QWebSocket::textMessageReceived, this, &WebSocketChannel::textReceived);
    connect(&_socket, &QWebSocket::disconnected, this,
            [this] { emit ended(_socket.closeReason()); });
    connect(&_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this] { emit failed(_socket.errorString()); });
}

void QtWebSocketChannel::open(const QUrl& url) {
    _socket.open(url);
}

bool QtWebSocketChannel::isOpen() const {
    return _socket.state() == QAbstractSocket::ConnectedState;
}

void QtWebSocketChannel::sendText(const QString& text) {
    _socket.sendTextMessage(text);
}

QCoro::Task<void> QtWebSocketChannel::close() {
    if (_socket.state() == QAbstractSocket::UnconnectedState) {
        co_return;
    }
    Completion closed;
    connect(&_socket, &QWebSocket::disconnected, &closed, &Completion::complete);
    _socket.close();
    if (_socket.state() != QAbstractSocket::UnconnectedState) {
        co_await closed.wait(closeHandshakeLimit);
    }
    if (_socket.state() != QAbstractSocket::UnconnectedState) {
        _socket.abort();  // the peer never finished the closing handshake
    }
}

WebSocketChannelFactory systemWebSocketChannelFactory() {
    return [] { return std::make_unique<QtWebSocketChannel>(); };
}

}  // namespace norvu
