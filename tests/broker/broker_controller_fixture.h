// Session controllers over fake stores and media against brokers on loopback: the fixture the
// controller's broker-facing tests share.
#pragma once

#include "broker_test_support.h"

#include "base/secure_random.h"
#include "platform/secure_secret_store.h"
#include "platform/secure_unattended_access_store.h"
#include "services/remote_session_controller.h"
#include "support/event_loop.h"
#include "support/fake_clock.h"
#include "support/fake_hardware_identity_provider.h"
#include "support/fake_secure_store.h"
#include "support/fake_webrtc.h"
#include "support/test_peer.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace norvu::test {

using namespace std::chrono_literals;
using broker::test::BrokerProcess;

// A broker program of its own on a port chosen by the system.
struct Broker {
    BrokerProcess process{{"--listen", "127.0.0.1:0"}};
    QString url = process.waitForUrl().toString();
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

// A controller over fake stores and media, recording every status it publishes.
class ControllerFixture : public testing::Test {
  protected:
    std::shared_ptr<RemoteSessionController> makeController(const QStringList& endpoints,
                                                            Clock& clock = Clock::system(),
                                                            bool viewerOnly = false,
                                                            const QString& serial = "host-1") {
        auto store = std::make_shared<test::FakeSecureStore>();
        if (seedStore) {
            seedStore(*store);
        }
        RemoteSessionControllerDependencies dependencies;
        dependencies.identityService = std::make_shared<DeviceIdentityService>(
            SecureSecretStore(store),
            std::make_shared<test::FakeHardwareIdentityProvider>(
                HardwareIdentity{QStringLiteral("bios-serial"), serial}),
            secureRandomIndex);
        dependencies.unattendedAccessService = std::make_shared<UnattendedAccessService>(
            std::make_shared<SecureUnattendedAccessStore>(store));
        dependencies.webRtc = makeWebRtc();
        dependencies.clock = &clock;
        dependencies.signalingTimeouts = {2s, 2s};
        dependencies.compiledIceServers = QList<IceServer>{};
        auto controller = RemoteSessionController::create(dependencies, endpoints, viewerOnly);
        QObject::connect(controller.get(), &RemoteSessionController::changed,
                         [this, c = controller.get()] {
                             if (statuses.isEmpty() || statuses.last() != c->status()) {
                                 statuses.append(c->status());
                             }
                         });
        return controller;
    }

    // The media of each new controller: fakes wired to each other through one network.
    virtual std::shared_ptr<WebRtcFacility> makeWebRtc() {
        auto webRtc = std::make_shared<test::FakeWebRtcFacility>(network);
        facilities.push_back(webRtc);
        return webRtc;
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

    // Every coroutine of a shut-down controller ends and lets go of it: none is left waiting
    // for an event that never comes.
    void TearDown() override {
        std::vector<std::weak_ptr<RemoteSessionController>> released;
        for (const auto& controller : std::exchange(controllers, {})) {
            controller->dispose();
            test::runTask(controller->shutdown());
            released.push_back(controller);
        }
        EXPECT_TRUE(waitUntil([&] {
            return std::ranges::all_of(released, [](const auto& weak) { return weak.expired(); });
        })) << "a shut-down controller is still held";
    }

    std::shared_ptr<RemoteSessionController> start(const QStringList& endpoints,
                                                   Clock& clock = Clock::system(),
                                                   bool viewerOnly = false,
                                                   const QString& serial = "host-1") {
        auto controller = makeController(endpoints, clock, viewerOnly, serial);
        controllers.push_back(controller);
        controller->initialize();
        return controller;
    }

    // A killed broker ends the socket without a closing handshake, which the socket reports
    // as an error.
    static bool isLossStatus(const QString& status) {
        return status == QLatin1String("Broker disconnected") ||
               status.startsWith(QLatin1String("Broker connection failed: "));
    }

    static bool isReady(const RemoteSessionController& controller) {
        return controller.stage() == SessionStage::available &&
               controller.status() == QLatin1String("Ready for secure connections");
    }

    std::string statusLog() const { return statuses.join(" | ").toStdString(); }

    // Outlives the controllers that run on it.
    FakeClock clock;
    // Fills each new controller's store before it starts.
    std::function<void(test::FakeSecureStore&)> seedStore;
    QStringList statuses;
    std::shared_ptr<test::FakeWebRtcNetwork> network = std::make_shared<test::FakeWebRtcNetwork>();
    std::vector<std::shared_ptr<test::FakeWebRtcFacility>> facilities;
    std::vector<std::shared_ptr<RemoteSessionController>> controllers;
};

}  // namespace norvu::test
