// The seam to a WebSocket client: text frames in and out, and the socket's life as signals.
// The signaling client is written against this so that any transport can stand in for Qt's.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace norvu {

class WebSocketChannel : public QObject {
    Q_OBJECT

  public:
    ~WebSocketChannel() override = default;

    // Starts opening; the outcome arrives as opened(), failed() or ended().
    virtual void open(const QUrl& url) = 0;
    virtual bool isOpen() const = 0;
    virtual void sendText(const QString& text) = 0;
    // Closes the socket and completes once it has ended (immediately when it never opened).
    virtual QCoro::Task<void> close() = 0;

  signals:
    void opened();
    void textReceived(const QString& text);
    void failed(const QString& error);
    // reason: what the other side gave as its reason for closing; empty when it gave none.
    void ended(const QString& reason);
};

using WebSocketChannelFactory = std::function<std::unique_ptr<WebSocketChannel>()>;

// Channels for ws:// and wss:// with the server's certificate checked: Qt WebSockets, or on Windows
// the system's own WinHTTP.
WebSocketChannelFactory systemWebSocketChannelFactory();

}  // namespace norvu
