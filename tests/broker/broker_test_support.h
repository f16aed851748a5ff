// Helpers for driving the broker from tests: a WebSocket client that collects the broker's
// messages, a raw client that never answers pings, the broker as a separate process, and a
// bounded wait on the event loop.
#pragma once

#include "base/json_codec.h"
#include "support/event_loop.h"
#include "support/test_helpers.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace norvu::broker::test {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds waitLimit = 10s;

using norvu::test::message;
using norvu::test::waitUntil;

inline QCborMap registration(const QString& deviceId, const QString& clientMode) {
    return message({{"type", "register"},
                    {"deviceId", deviceId},
                    {"platform", "windows"},
                    {"clientMode", clientMode}});
}

// A client of the broker that keeps every message it receives, in order.
class TestClient {
  public:
    explicit TestClient(const QUrl& url, std::optional<QSslConfiguration> tls = std::nullopt)
        : _socket(std::make_unique<QWebSocket>()) {
        if (tls) {
            _socket->setSslConfiguration(*tls);
        }
        QObject::connect(_socket.get(), &QWebSocket::textMessageReceived,
                         [this](const QString& text) { _inbox.push_back(text); });
        QObject::connect(_socket.get(), &QWebSocket::disconnected, [this] { _closed = true; });
        _socket->open(url);
        waitUntil([this] { return _closed || isOpen(); });
    }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool isOpen() const { return _socket->state() == QAbstractSocket::ConnectedState; }
    QWebSocket& socket() { return *_socket; }

    void send(const QCborMap& map) { sendText(QString::fromUtf8(encodeJson(map))); }
    void sendText(const QString& text) { _socket->sendTextMessage(text); }

    // The next message, as raw text; empty when none came in time.
    QString nextText() {
        if (!waitUntil([this] { return !_inbox.empty() || _closed; }) || _inbox.empty()) {
            ADD_FAILURE() << "no message from the broker";
            return {};
        }
        QString text = _inbox.front();
        _inbox.pop_front();
        return text;
    }

    QCborMap next() { return decodeJsonObject(nextText().toUtf8()).value_or(QCborMap{}); }

    // Registers and returns the broker's answer.
    QCborMap registerAs(const QString& deviceId, const QString& clientMode) {
        send(registration(deviceId, clientMode));
        return next();
    }

    bool waitForClose() {
        return waitUntil([this] { return _closed; });
    }
    QWebSocketProtocol::CloseCode closeCode() const { return _socket->closeCode(); }
    QString closeReason() const { return _socket->closeReason(); }
    bool hasPendingMessages() const { return !_inbox.empty(); }

  private:
    std::unique_ptr<QWebSocket> _socket;
    std::deque<QString> _inbox;
    bool _closed = false;
};

// A WebSocket client written by hand over TCP that registers and then stays silent: it never
// answers a ping or a close, as a peer whose machine vanished would. It connects from `from`
// when given (any 127.x.y.z is loopback too).
class SilentClient {
  public:
    explicit SilentClient(const QUrl& url, const QHostAddress& from = {}) {
        QObject::connect(&_socket, &QTcpSocket::disconnected, [this] { _closed = true; });
        if (!from.isNull()) {
            _socket.bind(from);
        }
        _socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
        _socket.write(QStringLiteral("GET /ws HTTP/1.1\r\nHost: %1:%2\r\nUpgrade: websocket\r\n"
                                     "Connection: Upgrade\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                     "Sec-WebSocket-Version: 13\r\n\r\n")
                          .arg(url.host())
                          .arg(url.port())
                          .toLatin1());
        waitFor("101 Switching Protocols");
    }

    // Sends one masked text frame (under 126 bytes) and waits for `expected` to come back.
    bool sendAndAwait(const QCborMap& map, const QByteArray& expected) {
        const QByteArray payload = encodeJson(map);
        const char mask[4] = {0x11, 0x22, 0x33, 0x44};
        QByteArray frame;
        frame.append(static_cast<char>(0x81));
        frame.append(static_cast<char>(0x80 | payload.size()));
        frame.append(mask, 4);
        for (qsizetype i = 0; i < payload.size(); ++i) {
            frame.append(static_cast<char>(payload[i] ^ mask[i % 4]));
        }
        _socket.write(frame);
        return waitFor(expected);
    }

    bool waitForClose() {
        return waitUntil([this] { return _closed; });
    }

    // Waits for `text` among the bytes received so far, frames and all.
    bool waitFor(const QByteArray& text) {
        return waitUntil([&] {
            _received += _socket.readAll();
            return _received.contains(text);
        });
    }

  private:
    QTcpSocket _socket;
    QByteArray _received;
    bool _closed = false;
};

// The norvu_broker program, started with the given arguments and killed at the end of the test
// if it is still running. `childSetUp`, when given, runs in the child just before the program.
class BrokerProcess {
  public:
    explicit BrokerProcess(const QStringList& arguments,
                           const std::function<void()>& childSetUp = {}) {
        QObject::connect(&_process, &QProcess::readyReadStandardError,
                         [this] { _errorOutput += _process.readAllStandardError(); });
        if (childSetUp) {
            _process.setChildProcessModifier(childSetUp);
        }
        _process.start(QStringLiteral(NORVU_BROKER_PATH), arguments);
    }
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;
    ~BrokerProcess() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }

    // The URL from the "listening" line; empty when the program did not get that far.
    QUrl waitForUrl() {
        const QByteArray prefix = "listening ";
        QDeadlineTimer deadline(waitLimit);
        _process.waitForStarted();
        while (!_process.canReadLine() && _process.state() == QProcess::Running &&
               !deadline.hasExpired()) {
            _process.waitForReadyRead(100);
        }
        const QByteArray line = _process.readLine().trimmed();
        return line.startsWith(prefix) ? QUrl(QString::fromUtf8(line.mid(prefix.size()))) : QUrl();
    }

    // The exit code once the program has ended; -1 when it did not end normally in time.
    int waitForExit() {
        waitUntil([this] { return _process.state() == QProcess::NotRunning; });
        return _process.state() == QProcess::NotRunning &&
                       _process.exitStatus() == QProcess::NormalExit
                   ? _process.exitCode()
                   : -1;
    }

    QProcess& process() { return _process; }
    // All the program has written on standard error so far.
    QByteArray errorOutput() {
        _errorOutput += _process.readAllStandardError();
        return _errorOutput;
    }

  private:
    QProcess _process;
    QByteArray _errorOutput;
};

}  // namespace norvu::broker::test
