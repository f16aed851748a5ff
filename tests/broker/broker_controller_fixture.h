// Session controllers over fake stores and media against broker programs on loopback: the
// fixture of the tests where a real broker carries the controllers' messages.
#pragma once

#include "broker_test_support.h"

#include "support/controller_fixture.h"
#include "support/test_peer.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace norvu::test {

using broker::test::BrokerProcess;

// A broker program of its own on a port chosen by the system.
struct Broker {
    explicit Broker(const QStringList& options = {})
        : process(QStringList{"--listen", "127.0.0.1:0"} + options),
          url(process.waitForUrl().toString()) {}

    BrokerProcess process;
    QString url;
};

// A loopback address where nothing listens: connections are refused at once.
inline QString refusingEndpoint() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.serverPort());
}

// A TCP relay on loopback in front of a broker, so that a test can cut one client's link while
// the broker stays up for everyone else. Once cut it refuses new connections.
class CuttableLink {
  public:
    explicit CuttableLink(const QString& brokerUrl) : _target(brokerUrl) {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = _server.nextPendingConnection()) {
                auto* upstream = new QTcpSocket(client);
                upstream->connectToHost(_target.host(), static_cast<quint16>(_target.port()));
                QObject::connect(client, &QTcpSocket::readyRead, upstream,
                                 [client, upstream] { upstream->write(client->readAll()); });
                QObject::connect(upstream, &QTcpSocket::readyRead, client,
                                 [client, upstream] { client->write(upstream->readAll()); });
                QObject::connect(upstream, &QTcpSocket::disconnected, client,
                                 &QTcpSocket::disconnectFromHost);
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                _clients.append(client);
            }
        });
    }

    QString url() const {
        QUrl url = _target;
        url.setPort(_server.serverPort());
        return url.toString();
    }

    void cut() {
        _server.close();
        for (const auto& client : std::exchange(_clients, {})) {
            if (client) {
                client->abort();
            }
        }
    }

  private:
    QUrl _target;
    QTcpServer _server;
    QList<QPointer<QTcpSocket>> _clients;
};

// Controllers over fake stores and media whose broker links are real sockets.
class BrokerControllerFixture : public ControllerFixture {
  protected:
    WebSocketChannelFactory makeChannelFactory() override {
        return systemWebSocketChannelFactory();
    }

    // A viewer steers a remote device that accepts control: every command arrives in order,
    // numbered from 1, with its coordinates, and the paste is acknowledged.
    void expectControlOfATestPeer() {
        const Broker broker;
        const QString password = QStringLiteral("peer-password-1");
        TestPeer peer(QStringLiteral("NC-TESTP-EERAA-AAA"), password, makeWebRtc());
        runTask(peer.connectTo(QUrl(broker.url)));
        const auto viewer = start({broker.url}, Clock::system(), true, "viewer-1");
        ASSERT_TRUE(waitUntil([&] { return isReady(*viewer); }));
        viewer->requestZedezarion(peer.deviceId(), password);
        // Generous: under the sanitizers every proof takes seconds.
        ASSERT_TRUE(waitUntil(
            [&] {
                return viewer->stage() == SessionStage::viewing &&
                       viewer->canPasteRemoteClipboard();
            },
            std::chrono::seconds(60)))
            << statusLog();

        runTask(viewer->sendRemoteTap(false, 0.25, 0.75));
        runTask(viewer->sendRemoteTap(true, 1, 0));
        runTask(viewer->sendRemoteSwipe(0.1, 0.2, 0.3, 0.4, 500));
        for (const char* action : {"back", "home", "recents"}) {
            runTask(viewer->sendRemoteGlobalAction(QString::fromLatin1(action)));
        }
        EXPECT_TRUE(runTask(viewer->sendRemoteClipboardText(QStringLiteral("héllo\tworld"))));
        QStringList received;
        for (const QCborMap& command : peer.commands()) {
            received.append(QString::fromUtf8(encodeJson(command)));
        }
        EXPECT_EQ(
            received.join('\n').toStdString(),
            (QStringList{
                 R"({"v":1,"t":"tap","seq":1,"x":0.25,"y":0.75})",
                 R"({"v":1,"t":"longPress","seq":2,"x":1.0,"y":0.0})",
                 R"({"v":1,"t":"swipe","seq":3,"x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4,"durationMs":500})",
                 R"({"v":1,"t":"global","seq":4,"action":"back"})",
                 R"({"v":1,"t":"global","seq":5,"action":"home"})",
                 R"({"v":1,"t":"global","seq":6,"action":"recents"})",
                 R"({"v":1,"t":"pasteText","seq":7,"text":"héllo\tworld"})",
             })
                .join('\n')
                .toStdString());
        runTask(viewer->endSession());
    }
};

}  // namespace norvu::test
