// Session controllers over fake stores, media, broker links and time, recording every status they
// publish: the fixture of the controller's unit tests. The test plays the broker on the fake
// links; BrokerControllerFixture (tests/broker) puts real sockets in their place.
#pragma once

#include "base/secure_random.h"
#include "platform/secure_secret_store.h"
#include "platform/secure_unattended_access_store.h"
#include "services/remote_session_controller.h"
#include "support/event_loop.h"
#include "support/fake_clock.h"
#include "support/fake_hardware_identity_provider.h"
#include "support/fake_secure_store.h"
#include "support/fake_web_socket_channel.h"
#include "support/fake_webrtc.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace norvu::test {

using namespace std::chrono_literals;

// Gives the draws in turn, over and over: a back-off's jitter the test knows in advance.
inline JitterSource drawsInTurn(std::vector<double> draws) {
    return [draws = std::move(draws), next = std::size_t{0}]() mutable {
        return draws[next++ % draws.size()];
    };
}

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
        dependencies.channelFactory = makeChannelFactory();
        dependencies.clock = &clock;
        dependencies.reconnectJitter = jitter;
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

    // The broker links of each new controller.
    virtual WebSocketChannelFactory makeChannelFactory() { return brokers.factory(); }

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

    // The broker's side of the newest link: a message to the controller, and everything it sets
    // off on this thread has run when this returns.
    void say(const QCborMap& map) { sayText(text(map)); }
    void sayText(const QString& json) {
        brokers.latest()->deliverText(json);
        settle();
    }

    // What the controller sent on the newest link, as JSON text, of one type.
    QStringList sent(wire::MessageType type) const {
        QStringList texts;
        if (const FakeWebSocketChannel* link = brokers.latest()) {
            for (const QCborMap& map : link->sentOfType(type)) {
                texts.append(text(map));
            }
        }
        return texts;
    }

    bool waitForSent(wire::MessageType type, int count = 1) {
        return waitUntil([&] { return sent(type).size() >= count; });
    }

    // A lost link ends the socket without a closing handshake when the broker dies, which the
    // socket reports as an error.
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
    // The back-off's draws of each new controller: both ends of the spread and its middle.
    JitterSource jitter = drawsInTurn({0.0, 0.999, 0.5});
    // Fills each new controller's store before it starts.
    std::function<void(test::FakeSecureStore&)> seedStore;
    QStringList statuses;
    std::shared_ptr<test::FakeWebRtcNetwork> network = std::make_shared<test::FakeWebRtcNetwork>();
    std::vector<std::shared_ptr<test::FakeWebRtcFacility>> facilities;
    // The brokers the controllers reach; every link registers at once unless told otherwise.
    FakeWebSocketNetwork brokers;
    std::vector<std::shared_ptr<RemoteSessionController>> controllers;
};

}  // namespace norvu::test
