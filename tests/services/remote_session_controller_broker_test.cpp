// The session controller's broker link on fake links and a fake clock: fail-over across the
// endpoints, back-off and its jitter, a request carried over to a standby broker, and the search
// for a target on the standby brokers. The test plays every broker.
#include "services/remote_session_controller.h"

#include "base/failures.h"
#include "models/broker_endpoint_configuration.h"
#include "services/auth_crypto.h"
#include "support/controller_fixture.h"

namespace norvu {
namespace {

using namespace std::chrono_literals;
using test::FakeWebSocketChannel;
using test::message;
using test::settle;
using test::waitUntil;

const QString a = QStringLiteral("ws://a.test/ws");
const QString b = QStringLiteral("ws://b.test/ws");
const QString c = QStringLiteral("ws://c.test/ws");
// Not down by itself: a test that uses it has to call takeDown() before it starts the controller.
const QString down = QStringLiteral("ws://down.test/ws");
const QString hostId = QStringLiteral("NC-ABCDE-FGHJK-LMN");
const QString password = QStringLiteral("password-1");

class ConnectionFixture : public test::ControllerFixture {
  protected:
    // The newest link to url; null when there is none.
    FakeWebSocketChannel* link(const QString& url) const { return brokers.latestTo(QUrl(url)); }

    // A viewer, ready on the first of the endpoints, whose request to the host waits on it.
    std::shared_ptr<RemoteSessionController> viewerRequesting(const QStringList& endpoints) {
        auto viewer = start(endpoints, clock, true, "viewer-1");
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which only a void
        // function allows. A failed wait is reported and the helper goes on.
        EXPECT_TRUE(waitUntil([&] { return isReady(*viewer); }));
        viewer->requestZedezarion(hostId, password);
        EXPECT_EQ(sent(wire::MessageType::request).size(), 1);
        return viewer;
    }

    // The host's challenge, answered on the newest link with a proof of the password.
    void challenge(const QString& sessionId, const QString& nonce) {
        // The session ID has to arrive first, since the proof covers it together with the nonce,
        // the host ID and the password.
        say(message({{"type", "zedezar.pending"}, {"sessionId", sessionId}}));
        say(message({{"type", "auth.challenge"}, {"nonce", nonce}, {"fromId", hostId}}));
        ASSERT_TRUE(waitForSent(wire::MessageType::authProof));
        EXPECT_EQ(test::text(*decodeJsonObject(sent(wire::MessageType::authProof).last().toUtf8()),
                             "proof"),
                  AuthCrypto::createProofSync(hostId, nonce, password, sessionId));
    }

    // The types of the messages the controller sent on a link, oldest first.
    static QStringList types(const FakeWebSocketChannel& link) {
        QStringList result;
        for (const QCborMap& map : link.sentMessages()) {
            result.append(test::text(map, "type"));
        }
        return result;
    }

    // Every broker a link is opened to from now on, in order.
    void recordAttempts() {
        brokers.configure = [this](FakeWebSocketChannel& channel) {
            channel.accepts = [this, accepts = channel.accepts](const QUrl& url) {
                attempts.append(url.toString());
                return accepts(url);
            };
        };
    }

    // A run has failed on every broker and the next one waits for its back-off.
    bool waitForFailedRun(const RemoteSessionController& controller) {
        return waitUntil([&] {
            return controller.stage() == SessionStage::offline && clock.pendingCalls() == 1;
        });
    }

    // Moves the clock on a millisecond at a time until the controller starts its next run, or
    // limit has passed; how long that took. A run under way times out on the same clock, so the
    // clock never runs far past the run's start.
    std::chrono::milliseconds waitForNextRun(const RemoteSessionController& controller,
                                             std::chrono::milliseconds limit) {
        std::chrono::milliseconds waited{0};
        while (controller.stage() == SessionStage::offline && waited < limit) {
            clock.advance(1ms);
            waited += 1ms;
        }
        return waited;
    }

    // The code device_offline, arriving before zedezar.pending has opened a session, is what sends
    // the viewer on to the next broker.
    static QCborMap offline() {
        return message({{"type", "error"},
                        {"code", "device_offline"},
                        {"message", "The requested device is not online."}});
    }

    QStringList attempts;
};

TEST_F(ConnectionFixture, FailsOverToTheFirstReachableBrokerAndAfterALoss) {
    brokers.takeDown(QUrl(down));
    const auto controller = start({down, b, c}, clock);
    ASSERT_TRUE(waitUntil([&] { return isReady(*controller); }));
    EXPECT_EQ(statuses, (QStringList{"Zedezaring to broker…", "Trying standby broker…",
                                     "Ready for secure connections"}));
    // The list is rotated, not re-sorted: the broker in use comes first and the ones passed over
    // move to the end, so {down, b, c} becomes {b, c, down}, and after the loss of B {c, down, b}.
    // The next run thus starts with the endpoint after the lost one.
    EXPECT_EQ(controller->brokerEndpoints(), (QStringList{b, c, down}));
    EXPECT_EQ(controller->serverUrl(), b);

    // Losing B tries C at once.
    statuses.clear();
    brokers.takeDown(QUrl(b));
    ASSERT_TRUE(waitUntil([&] { return isReady(*controller) && controller->serverUrl() == c; }));
    EXPECT_TRUE(isLossStatus(statuses.first())) << statusLog();
    // C is the first endpoint tried in the new run, so the standby status does not appear.
    EXPECT_EQ(statuses.mid(1),
              (QStringList{"Zedezaring to broker…", "Ready for secure connections"}));
    EXPECT_EQ(controller->brokerEndpoints(), (QStringList{c, down, b}));
    EXPECT_EQ(clock.pendingCalls(), 1);  // the link's check; no reconnect
}

// The link breaks right after the broker acknowledged, before the connect itself has resumed.
TEST_F(ConnectionFixture, ALinkLostAsSoonAsItIsRegisteredIsALossLikeAnyOther) {
    // The fake broker keeps its acknowledgement back, so the test decides when the registration
    // completes.
    brokers.configure = [](FakeWebSocketChannel& link) { link.registersAtOnce = false; };
    const auto controller = start({b, c}, clock);
    const auto registers = [&](const QString& url) {
        return waitUntil([&] {
            // link() is null until the controller has dialled the broker, hence the check before
            // the link is used.
            return link(url) && !link(url)->sentOfType(wire::MessageType::registration).isEmpty();
        });
    };
    const auto acknowledge = [&](const QString& url) {
        const QCborMap registration =
            link(url)->sentOfType(wire::MessageType::registration).first();
        link(url)->deliver(message({{"type", "registered"},
                                    {"deviceId", test::text(registration, "deviceId")},
                                    {"clientMode", "host"}}));
    };
    ASSERT_TRUE(registers(b));
    acknowledge(b);
    // Nothing may run the event loop between the acknowledgement and this line: a settle() or
    // waitUntil() here would let the connect resume first, and the case under test would be gone.
    brokers.takeDown(QUrl(b));
    ASSERT_TRUE(registers(c));
    acknowledge(c);
    ASSERT_TRUE(waitUntil([&] { return isReady(*controller) && controller->serverUrl() == c; }));
    // Fatal, because statuses[2] below would read past the end of a shorter list. The five are the
    // attempt and success on B, the loss, then the same pair on C.
    ASSERT_EQ(statuses.size(), 5) << statusLog();
    EXPECT_EQ(statuses.mid(0, 2),
              (QStringList{"Zedezaring to broker…", "Ready for secure connections"}));
    EXPECT_TRUE(isLossStatus(statuses[2])) << statusLog();
    EXPECT_EQ(statuses.mid(3),
              (QStringList{"Zedezaring to broker…", "Ready for secure connections"}));
    EXPECT_EQ(controller->brokerEndpoints(), (QStringList{c, b}));
}

// Each wait lies between half and all of its nominal length; the fixture's draws reach both ends.
TEST_F(ConnectionFixture, BacksOffOneTwoFourEightSixteenSixteen) {
    brokers.takeDown(QUrl(down));
    const auto controller = start({down}, clock);
    ASSERT_TRUE(waitForFailedRun(*controller));
    EXPECT_EQ(controller->status(), "All broker endpoints are unavailable: Connection refused");
    EXPECT_TRUE(controller->statusIsError());
    for (const int seconds : {1, 2, 4, 8, 16, 16}) {
        SCOPED_TRACE(seconds);
        const std::chrono::milliseconds nominal = std::chrono::seconds(seconds);
        const std::chrono::milliseconds waited = waitForNextRun(*controller, nominal);
        EXPECT_GE(waited, nominal / 2);
        EXPECT_LE(waited, nominal);
        EXPECT_EQ(controller->status(), "Zedezaring to broker…");
        ASSERT_TRUE(waitForFailedRun(*controller));
    }
}

// Hosts that lost their broker together come back to it at different instants.
TEST_F(ConnectionFixture, LinksWithDifferentDrawsWaitDifferently) {
    brokers.takeDown(QUrl(down));
    jitter = [] { return 0.0; };
    const auto early = start({down}, clock);
    jitter = [] { return 0.99; };
    const auto late = start({down}, clock, false, "host-2");
    ASSERT_TRUE(waitUntil([&] {
        return early->stage() == SessionStage::offline && late->stage() == SessionStage::offline &&
               clock.pendingCalls() == 2;
    }));
    clock.advance(500ms);
    EXPECT_EQ(early->status(), "Zedezaring to broker…");
    EXPECT_EQ(late->stage(), SessionStage::offline);
    clock.advance(495ms);
    EXPECT_EQ(late->status(), "Zedezaring to broker…");
}

TEST_F(ConnectionFixture, ALostBrokerIsTriedLastAndTheNextRunStartsFromTheFirst) {
    brokers.takeDown(QUrl(a));
    const auto controller = start({a, b, c}, clock);
    ASSERT_TRUE(waitUntil([&] { return isReady(*controller) && controller->serverUrl() == b; }));
    recordAttempts();
    brokers.takeDown(QUrl(c));
    brokers.takeDown(QUrl(b));
    ASSERT_TRUE(waitForFailedRun(*controller));
    EXPECT_EQ(attempts, (QStringList{c, a, b}));
    attempts.clear();
    clock.advance(1s);
    ASSERT_TRUE(waitForFailedRun(*controller));
    EXPECT_EQ(attempts, (QStringList{a, b, c}));
}

TEST_F(ConnectionFixture, ARegistrationResetsTheBackOff) {
    brokers.takeDown(QUrl(a));
    const auto controller = start({a}, clock);
    ASSERT_TRUE(waitForFailedRun(*controller));
    clock.advance(1s);
    ASSERT_TRUE(waitForFailedRun(*controller));
    // Two failed runs: the next wait would be 2 to 4 s. The broker comes up and the controller
    // registers.
    brokers.bringUp(QUrl(a));
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return isReady(*controller); }));
    // Losing it again waits up to 1 s, not 2 to 4.
    brokers.takeDown(QUrl(a));
    ASSERT_TRUE(waitForFailedRun(*controller));
    const QString lossStatus = controller->status();
    EXPECT_TRUE(isLossStatus(lossStatus));
    clock.advance(499ms);
    settle();
    EXPECT_EQ(controller->status(), lossStatus);
    clock.advance(501ms);
    EXPECT_EQ(controller->status(), "Zedezaring to broker…");
}

TEST_F(ConnectionFixture, ARejectedBrokerListChangesNothing) {
    const auto controller = start({a}, clock);
    ASSERT_TRUE(waitUntil([&] { return isReady(*controller); }));
    // The call completes normally: a list without a valid address is reported through the status,
    // not by an exception, and the working link stays in use.
    test::runTask(controller->zedezarBroker("ftp://nowhere"));
    EXPECT_EQ(controller->stage(), SessionStage::available);
    EXPECT_TRUE(controller->statusIsError());
    EXPECT_EQ(controller->status(),
              "Enter one or more valid ws:// or wss:// broker addresses, separated by commas.");
    EXPECT_EQ(controller->brokerEndpoints(), QStringList{a});
    EXPECT_EQ(brokers.count(), 1);
}

TEST_F(ConnectionFixture, AfterDisposeALateMessageChangesTheStateButNotifiesNobody) {
    brokers.configure = [](FakeWebSocketChannel& link) { link.registersAtOnce = false; };
    const auto controller = start({a}, clock);
    ASSERT_TRUE(waitForSent(wire::MessageType::registration));
    controller->dispose();
    // The acknowledgement of the registration under way still arrives and is applied.
    const QCborMap registration =
        brokers.latest()->sentOfType(wire::MessageType::registration).first();
    say(message({{"type", "registered"},
                 {"deviceId", registration.value(QStringLiteral("deviceId"))},
                 {"clientMode", "host"}}));
    // isReady() asks the controller, while statuses grows only with its notifications; dispose()
    // cuts off the second, not the first.
    EXPECT_TRUE(isReady(*controller));
    EXPECT_EQ(statuses, QStringList{"Zedezaring to broker…"}) << statusLog();
    test::runTask(controller->shutdown());
}

TEST_F(ConnectionFixture, ARequestWithoutAPeerConnectionSurvivesTheLossOfItsBroker) {
    const auto viewer = viewerRequesting({a, b});
    ASSERT_NO_FATAL_FAILURE(challenge("session-1", "nonce-1"));

    // The viewer loses its broker; on the standby it asks again and proves the same password.
    brokers.takeDown(QUrl(a));
    // link(b) has to be checked first: until B's link exists, sent() still reads A's, where the
    // first request would satisfy the wait.
    ASSERT_TRUE(waitUntil([&] { return link(b) && !sent(wire::MessageType::request).isEmpty(); }))
        << statusLog();
    EXPECT_EQ(sent(wire::MessageType::request),
              QStringList{R"({"type":"zedezar.request","targetId":"NC-ABCDE-FGHJK-LMN"})"});
    EXPECT_EQ(viewer->serverUrl(), b);
    EXPECT_EQ(statuses.count("Contacting " + hostId + "…"), 2) << statusLog();
    // A new session and nonce need a new proof. The password was given once, to
    // requestZedezarion(), so the controller must have kept it across the loss.
    ASSERT_NO_FATAL_FAILURE(challenge("session-2", "nonce-2"));

    say(message({{"type", "auth.result"}, {"accepted", true}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::offer));
    say(message({{"type", "webrtc.answer"}, {"sdp", "v=0\r\n"}}));
    facilities.front()->peerConnections().last()->deliverVideoTrack();
    EXPECT_EQ(viewer->stage(), SessionStage::viewing);
}

// Once a peer connection exists, neither side carries the session over to the standby broker:
// the session ends, lets go of its media, and nothing of it is asked again there.
TEST_F(ConnectionFixture, AViewersSessionWithAPeerConnectionEndsWithItsBroker) {
    const auto viewer = viewerRequesting({a, b});
    ASSERT_NO_FATAL_FAILURE(challenge("session-1", "nonce-1"));
    say(message({{"type", "auth.result"}, {"accepted", true}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::offer));
    say(message({{"type", "webrtc.answer"}, {"sdp", "v=0\r\n"}}));
    const auto& peers = facilities.front()->peerConnections();
    peers.first()->deliverVideoTrack();
    ASSERT_EQ(viewer->stage(), SessionStage::viewing);

    brokers.takeDown(QUrl(a));
    ASSERT_TRUE(waitUntil([&] { return isReady(*viewer) && viewer->serverUrl() == b; }))
        << statusLog();
    // Gives a request wrongly carried over the time to show up; without it the check for a lone
    // register message could pass too early.
    settle();
    EXPECT_EQ(types(*link(b)), QStringList{"register"});
    EXPECT_EQ(viewer->stage(), SessionStage::available);
    EXPECT_TRUE(peers.first()->isReleased());
}

TEST_F(ConnectionFixture, AHostsSessionWithAPeerConnectionEndsWithItsBroker) {
    const auto host = start({a, b}, clock);
    ASSERT_TRUE(waitUntil([&] { return isReady(*host); }));
    const QString sessionId = QStringLiteral("session-1");
    // Here hostId plays the requester; the host is the controller itself, under its own identity.
    say(message({{"type", "incoming.request"}, {"sessionId", sessionId}, {"fromId", hostId}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::authChallenge));
    // The host makes its own nonce, so the test has to read it back to work out the proof.
    const QString nonce = test::text(
        *decodeJsonObject(sent(wire::MessageType::authChallenge).last().toUtf8()), "nonce");
    say(message({{"type", "auth.proof"},
                 {"proof", AuthCrypto::createProofSync(host->identity()->deviceId(), nonce,
                                                       host->identity()->password(), sessionId)}}));
    ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }));
    // A right proof is not enough: the auth.result goes out once the local user approves.
    host->approveIncoming();
    ASSERT_TRUE(waitForSent(wire::MessageType::authResult));
    say(message({{"type", "webrtc.offer"}, {"sdp", "v=0\r\n"}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::answer));
    ASSERT_EQ(host->stage(), SessionStage::sharing);

    brokers.takeDown(QUrl(a));
    ASSERT_TRUE(waitUntil([&] { return isReady(*host) && host->serverUrl() == b; })) << statusLog();
    settle();
    EXPECT_EQ(types(*link(b)), QStringList{"register"});
    EXPECT_EQ(host->stage(), SessionStage::available);
    // The host holds the captured screen as well as the connection; both have to go, or the screen
    // would stay captured after the session.
    EXPECT_TRUE(facilities.front()->displayStreams().first()->isReleased());
    EXPECT_TRUE(facilities.front()->peerConnections().first()->isReleased());
}

TEST_F(ConnectionFixture, AViewerLooksForItsTargetOnTheStandbyBrokers) {
    const auto viewer = viewerRequesting({a, b, c});
    ASSERT_EQ(viewer->serverUrl(), a);
    say(offline());
    ASSERT_TRUE(waitUntil([&] { return link(b) && !sent(wire::MessageType::request).isEmpty(); }));
    EXPECT_TRUE(statuses.contains("Looking for the remote device on a standby broker…"));
    say(offline());
    ASSERT_TRUE(waitUntil([&] { return link(c) && !sent(wire::MessageType::request).isEmpty(); }));
    // C knows the target: the pending session ends the search, and the viewer stays on this broker
    // for authentication.
    say(message({{"type", "zedezar.pending"}, {"sessionId", "session-1"}}));
    EXPECT_EQ(viewer->serverUrl(), c);
    EXPECT_EQ(viewer->stage(), SessionStage::authenticating);
}

TEST_F(ConnectionFixture, ATargetOfflineEverywhereEndsTheSearchOnTheLastBroker) {
    const auto viewer = viewerRequesting({a, b});
    say(offline());
    ASSERT_TRUE(waitUntil([&] { return link(b) && !sent(wire::MessageType::request).isEmpty(); }));
    say(offline());
    EXPECT_TRUE(viewer->statusIsError());
    EXPECT_EQ(viewer->status(), "The remote device is offline on all configured brokers.");
    EXPECT_EQ(viewer->stage(), SessionStage::available);
    // The viewer stays registered where the search ended rather than returning to A, and the count
    // of two links shows that no broker was dialled twice.
    EXPECT_EQ(viewer->serverUrl(), b);
    EXPECT_EQ(brokers.count(), 2);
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
    // Leaving the list out is not the same as passing an empty one: it falls back to
    // resolveBrokerEndpoints(). create() does not start the controller, so the stage is still
    // starting.
    const auto controller = RemoteSessionController::create(dependencies);
    EXPECT_EQ(controller->serverUrl(), resolveBrokerEndpoints().first());
    EXPECT_EQ(controller->stage(), SessionStage::starting);
    EXPECT_EQ(controller->status(), "Starting Norvu Zedezar…");
}

}  // namespace
}  // namespace norvu
