// One client's WebSocket as the broker sees it: it enforces the per-connection limits (message
// rate, binary frames, liveness) and hands on each text frame, so the protocol never meets a
// client that has broken them.
#pragma once

#include "connection_id.h"
#include "connection_limits.h"
#include "rate_limiter.h"

#include <QByteArray>
#include <QCborMap>
#include <QObject>
#include <QWebSocket>

#include <chrono>

namespace norvu::broker {

class BrokerConnection : public QObject {
    Q_OBJECT

  public:
    // Takes over the socket, which must already be open.
    BrokerConnection(ConnectionId id, QWebSocket* socket, const ConnectionLimits& limits,
                     QObject* parent);
    BrokerConnection(const BrokerConnection&) = delete;
    BrokerConnection& operator=(const BrokerConnection&) = delete;

    // The peer's address and port, for the log.
    QString peer() const;
    QWebSocketProtocol::CloseCode closeCode() const { return _socket->closeCode(); }

    void send(const QCborMap& message);
    void close(QWebSocketProtocol::CloseCode code, const QString& reason);

    // Called once per ping interval: drops a peer that left the previous ping unanswered, and
    // pings the others.
    void checkAlive();
    // Pings the peer now: it is dropped unless it answers, or sends anything, within the window.
    void probe(std::chrono::milliseconds window);

  signals:
    void textReceived(const QByteArray& text);
    void closed();
    void probeAnswered();

  private:
    void _onText(const QString& text);
    void _onBinary();
    // Counts one arrival; closes the connection when it floods.
    bool _admit();

    ConnectionId _id;     // for the log
    QWebSocket* _socket;  // a child of this object
    RateLimiter _rate;
    void _heardFromPeer();

    bool _awaitingPong = false;
    bool _probing = false;
    bool _closing = false;  // nothing is read or sent once the broker has closed it
};

}  // namespace norvu::broker
