// The session controller's broker connection manager against real broker programs on loopback,
// which the tests start and kill.
#include "broker_test_support.h"

#include "platform/secure_secret_store.h"
#include "platform/secure_unattended_access_store.h"
#include "services/broker_endpoint_configuration.h"
#include "services/remote_session_controller.h"
#include "services/secure_random.h"
#include "support/event_loop.h"
#include "support/fake_clock.h"
#include "support/fake_hardware_identity_provider.h"
#include "support/fake_secure_store.h"
#include "support/fake_webrtc.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <deque>

namespace norvu {
namespace {

using namespace std::chrono_literals;
using broker::test::BrokerProcess;
using norvu::test::FakeClock;
using norvu::test::waitUntil;

// A broker program of its own on a port chosen by the system.
struct Broker {
    BrokerProcess process{{"--listen", "127.0.0.1:0"}};
    QString url = process.waitForUrl().toString();
};

// A loopback address where nothing listens: connections are refused at once.
QString refusingEndpoint() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.serverPort());
}

// A controller over fake stores and media, recording every status it publishes.
class ControllerFixture : public testing::Test {
  protected:
    std::shared_ptr<RemoteSessionController> makeController(const QStringList& endpoints,
                                                            Clock& clock = Clock::system()) {
        auto store = std::make_shared<test::FakeSecureStore>();
        RemoteSessionControllerDependencies dependencies;
        dependencies.identityService = std::make_shared<DeviceIdentityService>(
            SecureSecretStore(store),
            std::make_shared<test::FakeHardwareIdentityProvider>(
                HardwareIdentity{QStringLiteral("bios-serial"), QStringLiteral("host-1")}),
            secureRandomIndex);
        dependencies.unattendedAccessService = std::make_shared<UnattendedAccessService>(
            std::make_shared<SecureUnattendedAccessStore>(store));
        dependencies.webRtc = std::make_shared<test::FakeWebRtcFacility>();
        dependencies.clock = &clock;
        dependencies.signalingTimeouts = {2s, 2s};
        dependencies.compiledIceServers = QList<IceServer>{};
        auto controller = RemoteSessionController::create(dependencies, endpoints);
        QObject::connect(controller.get(), &RemoteSessionController::changed,
                         [this, c = controller.get()] {
                             if (statuses.isEmpty() || statuses.last() != c->status()) {
                                 statuses.append(c->status());
                             }
                         });
        return controller;
    }

    void TearDown() override {
        for (const auto& controller : controllers) {
            controller->dispose();
            test::runTask(controller->shutdown());
        }
    }

    std::shared_ptr<RemoteSessionController> start(const QStringList& endpoints,
                                                   Clock& clock = Clock::system()) {
        auto controller = makeController(endpoints, clock);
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

    QStringList statuses;
    std::vector<std::shared_ptr<RemoteSessionController>> controllers;
};

TEST_F(ControllerFixture, FailsOverToTheFirstReachableBrokerAndAfterALoss) {
    const QString down = refusingEndpoint();
    Broker b;
    Broker c;
    const auto controller = start({down, b.url, c.url});
    ASSERT_TRUE(waitUntil([&] { return isReady(*controller); }));
    EXPECT_EQ(statuses, (QStringList{"Zedezaring to broker…", "Trying standby broker…",
                                     "Ready for secure connections"}));
    EXPECT_EQ(controller->brokerEndpoints(), (QStringList{b.url, c.url, down}));
    EXPECT_EQ(controller->serverUrl(), b.url);

    // Losing B tries C at once.
    statuses.clear();
    b.process.process().kill();
    ASSERT_TRUE(
        waitUntil([&] { return isReady(*controller) && controller->serverUrl() == c.url; }));
    EXPECT_TRUE(isLossStatus(statuses.first())) << statusLog();
    EXPECT_EQ(statuses.mid(1),
              (QStringList{"Zedezaring to broker…", "Ready for secure connections"}));
    EXPECT_EQ(controller->brokerEndpoints(), (QStringList{c.url, down, b.url}));
}

TEST_F(ControllerFixture, BacksOffOneTwoFourEightSixteenSixteen) {
    FakeClock clock;
    const auto controller = start({refusingEndpoint()}, clock);
    const auto waitForFailedRun = [&] {
        return waitUntil([&] {
            return controller->stage() == SessionStage::offline && clock.pendingCalls() == 1;
        });
    };
    ASSERT_TRUE(waitForFailedRun());
    EXPECT_TRUE(controller->status().startsWith("All broker endpoints are unavailable: "));
    EXPECT_TRUE(controller->statusIsError());
    for (const int seconds : {1, 2, 4, 8, 16, 16}) {
        SCOPED_TRACE(seconds);
        clock.advance(std::chrono::milliseconds(seconds * 1000 - 1));
        test::spin(20ms);
        EXPECT_EQ(controller->stage(), SessionStage::offline);  // not yet
        clock.advance(1ms);
        EXPECT_EQ(controller->status(), "Zedezaring to broker…");
        ASSERT_TRUE(waitForFailedRun());
    }
}

TEST_F(ControllerFixture, ARegistrationResetsTheBackOff) {
    FakeClock clock;
    QTcpServer reserved;  // holds a free port until the broker takes it
    reserved.listen(QHostAddress::LocalHost, 0);
    const quint16 port = reserved.serverPort();
    const QString url = QStringLiteral("ws://127.0.0.1:%1/ws").arg(port);
    reserved.close();
    const auto controller = start({url}, clock);
    ASSERT_TRUE(waitUntil([&] { return clock.pendingCalls() == 1; }));
    clock.advance(1s);
    ASSERT_TRUE(waitUntil(
        [&] { return controller->stage() == SessionStage::offline && clock.pendingCalls() == 1; }));
    // Two failed runs: the next wait would be 4 s. A broker appears and the controller registers.
    BrokerProcess broker({"--listen", QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(broker.waitForUrl().isValid());
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return isReady(*controller); }));
    // Losing it again waits 1 s, not 4.
    broker.process().kill();
    ASSERT_TRUE(waitUntil(
        [&] { return controller->stage() == SessionStage::offline && clock.pendingCalls() == 1; }));
    const QString lossStatus = controller->status();
    EXPECT_TRUE(isLossStatus(lossStatus));
    clock.advance(999ms);
    test::spin(20ms);
    EXPECT_EQ(controller->status(), lossStatus);
    clock.advance(1ms);
    EXPECT_EQ(controller->status(), "Zedezaring to broker…");
}

TEST_F(ControllerFixture, ARejectedBrokerListChangesNothing) {
    Broker broker;
    const auto controller = start({broker.url});
    ASSERT_TRUE(waitUntil([&] { return isReady(*controller); }));
    test::runTask(controller->zedezarBroker("ftp://nowhere"));
    EXPECT_EQ(controller->stage(), SessionStage::available);
    EXPECT_TRUE(controller->statusIsError());
    EXPECT_EQ(controller->status(),
              "Enter one or more valid ws:// or wss:// broker addresses, separated by commas.");
    EXPECT_EQ(controller->brokerEndpoints(), QStringList{broker.url});
}

TEST_F(ControllerFixture, AfterDisposeALateMessageChangesTheStateButNotifiesNobody) {
    Broker broker;
    const auto controller = start({broker.url});
    ASSERT_TRUE(waitUntil([&] { return !statuses.isEmpty(); }));
    controller->dispose();
    // The acknowledgement of the registration under way still arrives and is applied.
    ASSERT_TRUE(waitUntil([&] { return isReady(*controller); }));
    EXPECT_EQ(statuses, QStringList{"Zedezaring to broker…"}) << statusLog();
    test::runTask(controller->shutdown());
}

TEST(RemoteSessionControllerConstruction, NeedsAtLeastOneBroker) {
    RemoteSessionControllerDependencies dependencies;
    dependencies.compiledIceServers = QList<IceServer>{};
    try {
        RemoteSessionController::create(dependencies, QStringList{});
        ADD_FAILURE() << "constructed without brokers";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.message(), "At least one broker endpoint is required.");
    }
    const auto controller = RemoteSessionController::create(dependencies);
    EXPECT_EQ(controller->serverUrl(), resolveBrokerEndpoints().first());
    EXPECT_EQ(controller->stage(), SessionStage::starting);
    EXPECT_EQ(controller->status(), "Starting Norvu Zedezar…");
}

}  // namespace
}  // namespace norvu
