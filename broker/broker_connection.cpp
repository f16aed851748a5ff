#include "broker_connection.h"

#include "base/broker_protocol.h"
#include "base/json_codec.h"
#include "broker_log.h"
#include "broker_refusal.h"

#include <QHostAddress>
#include <QTimer>

#include <utility>

namespace norvu::broker {

BrokerConnection::BrokerConnection(ConnectionId id, QWebSocket* socket,
                                   const ConnectionLimits& limits, QObject* parent)
    : QObject(parent),
      _id(id),
      _socket(socket),
      _rate(limits.messagesPerSecond, 2.0 * limits.messagesPerSecond, RateLimiter::Clock::now()) {
    _socket->setParent(this);
    _socket->setMaxAllowedIncomingFrameSize(limits.maxMessageBytes);
    // A message can be split over many frames, so limiting the frames alone would not bound its
    // size.
    _socket->setMaxAllowedIncomingMessageSize(limits.maxMessageBytes);
    connect(_socket, &QWebSocket::textMessageReceived, this, &BrokerConnection::_onText);
    connect(_socket, &QWebSocket::binaryMessageReceived, this, &BrokerConnection::_onBinary);
    connect(_socket, &QWebSocket::pong, this, &BrokerConnection::_heardFromPeer);
    connect(_socket, &QWebSocket::disconnected, this, &BrokerConnection::closed);
}

QString BrokerConnection::peer() const {
    return QStringLiteral("%1 port %2")
        .arg(_socket->peerAddress().toString())
        .arg(_socket->peerPort());
}

void BrokerConnection::send(const QCborMap& message) {
    if (!_closing) {
        _socket->sendTextMessage(QString::fromUtf8(encodeJson(message)));
    }
}

void BrokerConnection::close(QWebSocketProtocol::CloseCode code, const QString& reason) {
    // Set before the closing handshake starts, so messages that still arrive during it are
    // ignored.
    _closing = true;
    _socket->close(code, reason);
}

// Each call judges the ping of the previous one, so the caller's interval is the time a peer has
// to answer.
void BrokerConnection::checkAlive() {
    if (_awaitingPong) {
        writeLogLine(QStringLiteral("connection %1: no answer to ping, dropping it").arg(_id));
        _closing = true;
        _socket->abort();
        return;
    }
    _awaitingPong = true;
    _socket->ping();
}

void BrokerConnection::probe(std::chrono::milliseconds window) {
    if (_closing) {
        // Going anyway: the sooner it is gone, the sooner its device ID is free.
        _socket->abort();
        return;
    }
    // A probe already under way serves this request too, and keeps its first deadline.
    if (std::exchange(_probing, true)) {
        return;
    }
    _socket->ping();
    QTimer::singleShot(window, this, [this] {
        if (_probing && !_closing) {
            writeLogLine(
                QStringLiteral("connection %1: no answer to a probe, dropping it").arg(_id));
            _closing = true;
            _socket->abort();
        }
    });
}

// Runs for messages as well as pongs, so a busy client proves itself alive without answering the
// ping.
void BrokerConnection::_heardFromPeer() {
    _awaitingPong = false;
    if (std::exchange(_probing, false)) {
        emit probeAnswered();
    }
}

void BrokerConnection::_onText(const QString& text) {
    if (_admit()) {
        emit textReceived(text.toUtf8());
    }
}

void BrokerConnection::_onBinary() {
    if (_admit()) {
        send(wire::error(refusal::badMessage,
                         QStringLiteral("Messages must be JSON objects in text frames.")));
    }
}

bool BrokerConnection::_admit() {
    _heardFromPeer();
    if (_closing) {
        return false;
    }
    if (_rate.admit(RateLimiter::Clock::now())) {
        return true;
    }
    writeLogLine(QStringLiteral("connection %1: message rate limit exceeded, closing it").arg(_id));
    const BrokerRefusal limited = BrokerRefusal::of(refusal::rateLimited);
    send(limited.error());
    close(QWebSocketProtocol::CloseCodePolicyViolated, limited.message());
    return false;
}

}  // namespace norvu::broker
