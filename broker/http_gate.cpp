#include "http_gate.h"

#include "broker_log.h"

namespace norvu::broker {

HttpGate::HttpGate(const WebViewerSite& site, bool secure, Limits limits, QObject* parent)
    : QObject(parent), _site(site), _secure(secure), _limits(limits) {}

namespace {

// A request for the WebSocket's path, known from its first bytes: the WebSocket server reads the
// rest itself, so in a crowd of reconnecting devices none waits here or is read twice.
bool asksForWebSocket(QTcpSocket* socket) {
    const QByteArray start = socket->peek(8);
    return start == "GET /ws " || start == "GET /ws?";
}

}  // namespace

void HttpGate::admit(QTcpSocket* socket) {
    // A client in a crowd has often sent its request before it was accepted: taken now, without
    // waiting, it never needs a place among the waiting. (Over TLS this would start the handshake.)
    if (!_secure) {
        socket->waitForReadyRead(0);
    }
    if (asksForWebSocket(socket)) {
        emit webSocketArrived(socket);
        return;
    }
    if (waiting() >= _limits.maxWaiting) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, socket] { _drop(socket); });
    _waiting.emplace(socket, timer);
    connect(socket, &QIODevice::readyRead, this, [this, socket] { _read(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { _drop(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { _waiting.erase(socket); });
    timer->start(_limits.readTimeout);
    // Over TLS the request may have come with the handshake, before anyone listened.
    if (socket->bytesAvailable() > 0) {
        _read(socket);
    }
}

void HttpGate::_read(QTcpSocket* socket) {
    if (asksForWebSocket(socket)) {
        _release(socket);
        emit webSocketArrived(socket);
        return;
    }
    // Peeked, not read: a WebSocket client's handshake stays for the WebSocket server.
    const HttpRequestReading reading = readHttpRequestHead(socket->peek(maxRequestHeadBytes));
    switch (reading.status) {
        case HttpRequestReading::Status::incomplete:
            return;
        case HttpRequestReading::Status::tooLarge:
            _answer(socket, WebViewerSite::headTooLarge());
            return;
        case HttpRequestReading::Status::malformed:
            _answer(socket, WebViewerSite::badRequest());
            return;
        case HttpRequestReading::Status::complete:
            break;
    }
    const HttpRequestHead& head = *reading.head;
    if (head.webSocketUpgrade || head.path == "/ws") {
        _release(socket);
        emit webSocketArrived(socket);
        return;
    }
    _answer(socket, _site.respond(head, _secure));
}

void HttpGate::_answer(QTcpSocket* socket, const QByteArray& response) {
    _release(socket);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(_limits.answerTimeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    if (_answering >= _limits.maxAnswering) {
        writeLogLine(QStringLiteral("answered a page request from %1 as busy")
                         .arg(socket->peerAddress().toString()));
        socket->write(WebViewerSite::busy());
    } else {
        ++_answering;
        connect(socket, &QObject::destroyed, this, [this] { --_answering; });
        socket->write(response);
    }
    socket->disconnectFromHost();
}

void HttpGate::_release(QTcpSocket* socket) {
    const auto found = _waiting.find(socket);
    if (found != _waiting.end()) {
        delete found->second;
        _waiting.erase(found);
    }
    disconnect(socket, nullptr, this, nullptr);
}

void HttpGate::_drop(QTcpSocket* socket) {
    _release(socket);
    socket->abort();
    socket->deleteLater();
}

}  // namespace norvu::broker
