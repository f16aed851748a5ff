// The session controller's reading of broker messages, on a fake link where the test writes
// every message of the broker: members of the wrong type, incomplete messages, the order of
// candidates, relay settings and their refresh.
#include "services/remote_session_controller.h"

#include "base/failure_text.h"
#include "platform/secure_unattended_access_store.h"
#include "services/auth_crypto.h"
#include "support/controller_fixture.h"

#include <QCborArray>
#include <QThreadPool>

namespace norvu {
namespace {

using namespace std::chrono_literals;
using test::message;
using test::settle;
using test::waitUntil;

const QString sessionId = QStringLiteral("session-1");
const QString remoteId = QStringLiteral("NC-ABCDE-FGHJK-LMN");
const QString turnUrl = QStringLiteral("turn:10.0.0.1:3478");

// Relay members as a broker with TURN settings sends them.
QCborMap withRelay(QCborMap map, int ttlSeconds) {
    // map is a copy, so the caller's message stays as it was. iceExpiresAt is the same for every
    // lifetime; the tests steer freshness through ttlSeconds and the fake clock.
    QCborMap server;
    server.insert(QStringLiteral("urls"), QCborArray{turnUrl});
    server.insert(QStringLiteral("username"), QStringLiteral("1700000000:device"));
    server.insert(QStringLiteral("credential"), QStringLiteral("c2VjcmV0"));
    map.insert(QStringLiteral("iceServers"), QCborArray{server});
    map.insert(QStringLiteral("iceExpiresAt"), 1700000000);
    map.insert(QStringLiteral("iceTtlSeconds"), ttlSeconds);
    return map;
}

class DispatchFixture : public test::ControllerFixture {
  protected:
    void TearDown() override {
        // The member outlives the test body, so it is let go here, before the base fixture's own
        // teardown runs.
        controller.reset();
        ControllerFixture::TearDown();
    }

    // Registers a controller, the broker answering "registered" with the members the test gives.
    void connect(bool viewerOnly, const QCborMap& registeredMembers = {}) {
        // Holds the broker's acknowledgement back so that the reply below can carry the test's own
        // relay members.
        brokers.configure = [](test::FakeWebSocketChannel& link) { link.registersAtOnce = false; };
        controller = start({QStringLiteral("ws://broker.test/ws")}, clock, viewerOnly,
                           viewerOnly ? "viewer-1" : "host-1");
        ASSERT_TRUE(waitForSent(wire::MessageType::registration));
        const QCborMap registration =
            brokers.latest()->sentOfType(wire::MessageType::registration).first();
        // type, deviceId and clientMode are inserted last and replace any of the same name the
        // test passed in.
        QCborMap reply = registeredMembers;
        reply.insert(QStringLiteral("type"), QStringLiteral("registered"));
        // Sent back in upper case; the registration has to be accepted all the same.
        reply.insert(QStringLiteral("deviceId"),
                     registration.value(QStringLiteral("deviceId")).toString().toUpper());
        reply.insert(QStringLiteral("clientMode"),
                     registration.value(QStringLiteral("clientMode")));
        say(reply);
        ASSERT_EQ(controller->stage(), SessionStage::available);
    }

    const QStringList& calls() const { return facilities.front()->calls(); }

    // A viewer with a session under way whose host challenged it.
    void viewerChallenged() {
        connect(true);
        controller->requestZedezarion(remoteId, QStringLiteral("password-1"));
        ASSERT_TRUE(waitForSent(wire::MessageType::request));
        say(message({{"type", "zedezar.pending"}, {"sessionId", sessionId}}));
        say(message({{"type", "auth.challenge"}, {"nonce", "nonce-1"}, {"fromId", remoteId}}));
        ASSERT_TRUE(waitForSent(wire::MessageType::authProof));
    }

    // A host whose requester proved the password and waits for the local user.
    void hostAwaitingApproval(const QCborMap& registeredMembers = {}) {
        connect(false, registeredMembers);
        requestAndProve();
    }

    void requestAndProve() {
        // Counted first because the link may already hold a challenge from an earlier request;
        // waiting for any challenge would then succeed at once, and the proof could use a stale
        // nonce.
        const auto challenges = sent(wire::MessageType::authChallenge).size();
        say(message(
            {{"type", "incoming.request"}, {"sessionId", sessionId}, {"fromId", remoteId}}));
        ASSERT_TRUE(waitForSent(wire::MessageType::authChallenge, challenges + 1));
        say(message({{"type", "auth.proof"}, {"proof", proofFor(sessionId)}}));
        ASSERT_TRUE(
            waitUntil([&] { return controller->stage() == SessionStage::awaitingApproval; }));
    }

    // The proof the host's challenge asks for, with the host's password or the one given.
    QString proofFor(const QString& session,
                     const std::optional<QString>& password = std::nullopt) const {
        const auto challenge =
            decodeJsonObject(sent(wire::MessageType::authChallenge).last().toUtf8());
        return AuthCrypto::createProofSync(controller->identity()->deviceId(),
                                           challenge->value(QStringLiteral("nonce")).toString(),
                                           password.value_or(controller->identity()->password()),
                                           session);
    }

    // A new request proved with the password; the host's judgement has been made when this
    // returns.
    void requestProvedWith(const QString& session, const std::optional<QString>& password) {
        const auto results = sent(wire::MessageType::authResult).size();
        const auto challenges = sent(wire::MessageType::authChallenge).size();
        say(message({{"type", "incoming.request"}, {"sessionId", session}, {"fromId", remoteId}}));
        ASSERT_TRUE(waitForSent(wire::MessageType::authChallenge, challenges + 1));
        say(message({{"type", "auth.proof"}, {"proof", proofFor(session, password)}}));
        ASSERT_TRUE(waitUntil([&] {
            return controller->stage() == SessionStage::awaitingApproval ||
                   sent(wire::MessageType::authResult).size() > results;
        }));
    }

    // A host sharing with relay settings that went stale, whose first offer waits for fresh ones.
    void hostWaitingForRelayRefresh() {
        hostAwaitingApproval(withRelay(message({{"turnRestEnabled", true}}), 60));
        controller->approveIncoming();
        ASSERT_TRUE(waitForSent(wire::MessageType::authResult));
        // 29 s of the 60 are left, under the 30 s that still count as fresh, so the offer has to
        // wait for a refresh before it gets a connection.
        clock.advance(31s);
        say(offer());
        ASSERT_TRUE(waitForSent(wire::MessageType::iceRefresh));
    }

    static QCborMap offer() { return message({{"type", "webrtc.offer"}, {"sdp", "v=0\r\n"}}); }

    std::shared_ptr<RemoteSessionController> controller;
};

TEST_F(DispatchFixture, MessagesWithoutAUsableTypeOrWithAMisTypedMemberChangeNothing) {
    connect(true);
    const QStringList before = statuses;
    // In order: a type that is not a string, a message the controller itself sends, an unknown
    // type, no type, two members of the wrong type, an answer without its sdp, and an array
    // instead of an object.
    for (const char* text : {
             R"({"type":7})",
             R"({"type":"zedezar.request","targetId":"NC-ABCDE-FGHJK-LMN"})",
             R"({"type":"no.such.type"})",
             R"({"sessionId":"session-1"})",
             R"({"type":"zedezar.pending","sessionId":5})",
             R"({"type":"incoming.request","sessionId":"session-1","fromId":false})",
             R"({"type":"webrtc.answer"})",
             R"(["type","zedezar.pending"])",
         }) {
        sayText(QString::fromUtf8(text));
    }
    // Messages are handled in order: once this one shows, every one before it was handled.
    say(message({{"type", "error"}, {"message", "Probe."}}));
    ASSERT_TRUE(waitUntil([&] { return controller->status() == "Probe."; }));
    EXPECT_EQ(statuses, before + QStringList{"Probe."});
    EXPECT_EQ(controller->stage(), SessionStage::available);
    // The request with the mis-typed fromId must not be answered; a missing fromId, by contrast,
    // is tolerated in a later test.
    EXPECT_TRUE(sent(wire::MessageType::authChallenge).isEmpty());
}

// The WebRTC library is started only where a session is coming: at once for a viewer, at the
// first request for a host, whose main window otherwise carries none of it.
TEST_F(DispatchFixture, AViewerPreparesTheWebRtcLibraryAtItsStart) {
    connect(true);
    EXPECT_EQ(calls().count("prepareForSession"), 1);
}

TEST_F(DispatchFixture, AHostPreparesTheWebRtcLibraryAtItsFirstRequest) {
    connect(false);
    EXPECT_EQ(calls().count("prepareForSession"), 0);
    say(message({{"type", "incoming.request"}, {"sessionId", sessionId}, {"fromId", remoteId}}));
    EXPECT_EQ(calls().count("prepareForSession"), 1);
}

TEST_F(DispatchFixture, TheViewerFollowsTheHostThroughChallengeResultAndCandidates) {
    connect(true);
    // An ID given in lower case is sent in upper case.
    controller->requestZedezarion(remoteId.toLower(), QStringLiteral("password-1"));
    ASSERT_TRUE(waitForSent(wire::MessageType::request));
    EXPECT_EQ(sent(wire::MessageType::request).first(),
              R"({"type":"zedezar.request","targetId":"NC-ABCDE-FGHJK-LMN"})");

    say(message({{"type", "zedezar.pending"}, {"sessionId", sessionId}}));
    EXPECT_EQ(controller->stage(), SessionStage::authenticating);
    EXPECT_EQ(controller->status(), "Authenticating with the remote device…");

    // A mis-typed nonce ends the handling; a missing host ID is an incomplete challenge.
    say(message({{"type", "auth.challenge"}, {"nonce", 5}, {"fromId", remoteId}}));
    EXPECT_EQ(controller->status(), "Authenticating with the remote device…");
    say(message({{"type", "auth.challenge"}, {"nonce", "nonce-1"}}));
    EXPECT_EQ(controller->status(), "The authentication challenge was incomplete.");
    EXPECT_TRUE(sent(wire::MessageType::authProof).isEmpty());

    say(message({{"type", "auth.challenge"}, {"nonce", "nonce-1"}, {"fromId", remoteId}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::authProof));
    const QString proof =
        AuthCrypto::createProofSync(remoteId, "nonce-1", QStringLiteral("password-1"), sessionId);
    EXPECT_EQ(sent(wire::MessageType::authProof).first(),
              R"({"type":"auth.proof","proof":")" + proof + R"(","sessionId":"session-1"})");

    // Candidates that come before the answer wait for it and keep their order; one whose line
    // index is not an integer, or not one a line index can be, is malformed and dropped.
    const auto candidate = [](const QString& text, const QCborValue& index) {
        return message(
            {{"type", "webrtc.ice"},
             {"candidate",
              message({{"candidate", text}, {"sdpMid", "0"}, {"sdpMLineIndex", index}})}});
    };
    // Arrives even before the offer is sent, and is kept until the answer.
    say(candidate("candidate:1 1 udp 1 10.0.0.1 5000 typ host", 0));
    say(message({{"type", "auth.result"}, {"accepted", true}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::offer));
    EXPECT_EQ(controller->status(), "Authenticated. Establishing encrypted video…");
    say(candidate("candidate:2 1 udp 1 10.0.0.2 5000 typ host", QCborValue(nullptr)));
    say(candidate("candidate:3 1 udp 1 10.0.0.3 5000 typ host", "0"));
    // 2^32 does not fit in 32 bits and would turn into 0 if it were simply cut down, so its range
    // has to be checked.
    say(candidate("candidate:5 1 udp 1 10.0.0.5 5000 typ host", qint64(1) << 32));
    say(message({{"type", "webrtc.ice"}, {"candidate", "candidate:4"}}));
    EXPECT_TRUE(calls().filter("addCandidate").isEmpty());

    say(message({{"type", "webrtc.answer"}, {"sdp", "v=0\r\n"}}));
    // Searching from the answer onwards proves the order. Of the five candidates, the first two
    // sent survive: the recorded call gives the line index, 0 or none, and then the sdpMid.
    const auto remote = calls().indexOf("setRemoteDescription answer");
    ASSERT_GE(remote, 0);
    EXPECT_EQ(calls().mid(remote + 1).filter("addCandidate"),
              (QStringList{"addCandidate 0 0", "addCandidate none 0"}));
}

TEST_F(DispatchFixture, ARefusalShowsTheHostsReasonOrTheDefaultAndEndsTheSession) {
    struct Case {
        QCborValue accepted;
        std::optional<QString> reason;
        QString status;
    };
    // Only the boolean true accepts. The text "true" and the number 1 are refusals too, and
    // without a reason the default text is shown.
    const Case cases[] = {
        {"true", "The device owner declined the connection.",
         "The device owner declined the connection."},
        {false, std::nullopt, "The password was incorrect or access was declined."},
        {1, std::nullopt, "The password was incorrect or access was declined."},
    };
    viewerChallenged();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        auto result = message({{"type", "auth.result"}, {"accepted", c.accepted}});
        if (c.reason) {
            result.insert(QStringLiteral("reason"), *c.reason);
        }
        say(result);
        EXPECT_EQ(controller->status(), c.status);
        EXPECT_TRUE(controller->statusIsError());
        EXPECT_EQ(controller->stage(), SessionStage::available);
        EXPECT_TRUE(sent(wire::MessageType::offer).isEmpty());
        // The next attempt starts a new session.
        controller->requestZedezarion(remoteId, QStringLiteral("password-1"));
        // Opens the session the next case refuses; no challenge is needed for a refusal to be
        // handled.
        say(message({{"type", "zedezar.pending"}, {"sessionId", sessionId}}));
    }
}

TEST_F(DispatchFixture, SavedUnattendedAccessJudgesTheNextRequestWithoutARestart) {
    const QString first = QStringLiteral("permanent-pass-1");
    const QString second = QStringLiteral("permanent-pass-2");
    const UnattendedAccessSettings off;
    struct Case {
        std::optional<UnattendedAccessSettings> saved;
        // None: the device password.
        std::optional<QString> proved;
        IncomingAccessKind kind;
    };
    // Switched on with the first password at the start.
    const Case cases[] = {
        {std::nullopt, first, IncomingAccessKind::unattended},
        {std::nullopt, std::nullopt, IncomingAccessKind::attended},
        {UnattendedAccessSettings(true, second), first, IncomingAccessKind::rejected},
        {std::nullopt, second, IncomingAccessKind::unattended},
        {off, second, IncomingAccessKind::rejected},
        {std::nullopt, std::nullopt, IncomingAccessKind::attended},
        {UnattendedAccessSettings(true, first), first, IncomingAccessKind::unattended},
    };
    seedStore = [&](test::FakeSecureStore& store) {
        store.setValue(QString::fromLatin1(SecureUnattendedAccessStore::enabledKey),
                       QStringLiteral("true"));
        store.setValue(QString::fromLatin1(SecureUnattendedAccessStore::passwordKey), first);
    };
    connect(false);
    int session = 0;
    for (const Case& c : cases) {
        const QString sessionName = QStringLiteral("session-%1").arg(++session);
        SCOPED_TRACE(sessionName.toStdString());
        if (c.saved) {
            test::runTask(controller->applyUnattendedAccess(*c.saved));
            EXPECT_EQ(controller->unattendedAccess(), *c.saved);
        }
        requestProvedWith(sessionName, c.proved);
        if (c.kind == IncomingAccessKind::rejected) {
            EXPECT_EQ(controller->stage(), SessionStage::available);
            EXPECT_EQ(controller->status(), "Blocked an invalid password attempt");
            EXPECT_EQ(controller->incoming(), nullptr);
            continue;
        }
        ASSERT_EQ(controller->stage(), SessionStage::awaitingApproval);
        ASSERT_NE(controller->incoming(), nullptr);
        EXPECT_TRUE(controller->incoming()->authenticated());
        EXPECT_EQ(controller->incoming()->accessKind(), c.kind);
        test::runTask(controller->denyIncoming());
    }
}

TEST_F(DispatchFixture, AFailedSaveLeavesInForceWhatTheStoreHolds) {
    const QString enabledKey = QString::fromLatin1(SecureUnattendedAccessStore::enabledKey);
    const QString passwordKey = QString::fromLatin1(SecureUnattendedAccessStore::passwordKey);
    const QString before = QStringLiteral("permanent-pass-1");
    const QString after = QStringLiteral("permanent-pass-2");
    struct Case {
        const char* failing;
        UnattendedAccessSettings inForce;
    };
    // Nothing written keeps the old settings; a password written without its switch is the new
    // password, as the switch was already on.
    const Case cases[] = {
        {"write:unattended-access-password-v1", UnattendedAccessSettings(true, before)},
        {"write:unattended-access-enabled-v1", UnattendedAccessSettings(true, after)},
        {"remove:unattended-access-enabled-v1", UnattendedAccessSettings(true, before)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        test::FakeSecureStore* store = nullptr;
        seedStore = [&](test::FakeSecureStore& seeded) {
            store = &seeded;
            seeded.setValue(enabledKey, QStringLiteral("true"));
            seeded.setValue(passwordKey, before);
        };
        connect(false);
        ASSERT_NE(store, nullptr);
        store->failOn(QString::fromLatin1(c.failing));
        const bool switchingOff = QString::fromLatin1(c.failing).startsWith(u"remove:");
        const UnattendedAccessSettings wanted =
            switchingOff ? UnattendedAccessSettings() : UnattendedAccessSettings(true, after);
        const std::exception_ptr failure =
            test::failureOf(controller->applyUnattendedAccess(wanted));
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(_errorText(failure), test::FakeSecureStore::failureMessage());
        EXPECT_EQ(controller->unattendedAccess(), c.inForce);
        requestProvedWith(QStringLiteral("session-1"), *c.inForce.password());
        EXPECT_EQ(controller->stage(), SessionStage::awaitingApproval);
        test::runTask(controller->denyIncoming());
    }
}

TEST_F(DispatchFixture, BrokerErrorsShowTheirMessageAndAnOfflineTargetWithASessionIsNoSearch) {
    viewerChallenged();
    // With a session open, device_offline is treated as a plain error and the broker's own text is
    // shown; without one it would start the search over the standby brokers.
    say(message({{"type", "error"}, {"code", "device_offline"}, {"message", "Gone away."}}));
    EXPECT_EQ(controller->status(), "Gone away.");
    EXPECT_TRUE(controller->statusIsError());
    EXPECT_EQ(brokers.count(), 1);
    say(message({{"type", "error"}}));
    EXPECT_EQ(controller->status(), "The broker reported an error.");
}

TEST_F(DispatchFixture, TheHostAnswersNothingToAnIncompleteProofAndRefusesAnEarlyOffer) {
    connect(false);
    say(message({{"type", "incoming.request"}, {"sessionId", sessionId}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::authChallenge));
    EXPECT_EQ(controller->status(), "Verifying a request from Unknown device…");
    // Neither proof can be checked, so the host neither refuses nor accepts: it goes on waiting
    // and sends no auth.result.
    say(message({{"type", "auth.proof"}, {"proof", 12}}));
    say(message({{"type", "auth.proof"}}));
    EXPECT_EQ(controller->stage(), SessionStage::authenticating);
    EXPECT_TRUE(sent(wire::MessageType::authResult).isEmpty());

    requestAndProve();
    // Sent before approveIncoming(), so no screen is being shared yet and the host cannot answer
    // the offer.
    say(offer());
    EXPECT_EQ(controller->status(), "Screen sharing stopped before the connection was ready.");
    EXPECT_TRUE(controller->statusIsError());
    EXPECT_TRUE(sent(wire::MessageType::answer).isEmpty());
}

TEST_F(DispatchFixture, InvalidRelaySettingsKeepTheBuiltInOnesAndSaySo) {
    QCborMap broken = withRelay({}, 59);
    connect(true, broken);
    // Bad relay members do not fail the registration: connect() has already asserted the available
    // stage, and only the status reports the error.
    EXPECT_EQ(controller->status(),
              "Broker relay settings are invalid; using built-in network settings");
    EXPECT_TRUE(controller->statusIsError());

    // A configuration without relay members is as invalid as one with a lifetime out of range:
    // 604801 is one second over seven days (7 × 86400), while the tests below get 3600 accepted.
    for (const QCborMap& config : {message({{"type", "ice.config"}}),
                                   withRelay(message({{"type", "ice.config"}}), 604801)}) {
        SCOPED_TRACE(encodeJson(config).toStdString());
        say(config);
        EXPECT_TRUE(waitUntil([&] {
            return controller->status() ==
                   "The broker supplied invalid relay settings. Existing network settings remain "
                   "in use.";
        })) << statusLog();
    }
}

TEST_F(DispatchFixture, StaleRelayCredentialsAreRefreshedOnceForTwoPeerConnections) {
    hostAwaitingApproval(withRelay(message({{"turnRestEnabled", true}}), 60));
    controller->approveIncoming();
    ASSERT_TRUE(waitForSent(wire::MessageType::authResult));
    // Fresh for 30 s of the 60: the first peer connection after that asks for new ones.
    clock.advance(30001ms);
    // Two offers before any relay answer: each wants a peer connection, and both have to wait on
    // the same refresh.
    say(offer());
    say(offer());
    ASSERT_TRUE(waitForSent(wire::MessageType::iceRefresh));
    EXPECT_EQ(sent(wire::MessageType::iceRefresh), QStringList{R"({"type":"ice.refresh"})"});
    // No connection may be made with the stale credentials while the refresh is out.
    EXPECT_TRUE(calls().filter("createPeerConnection").isEmpty());

    say(withRelay(message({{"type", "ice.config"}}), 3600));
    ASSERT_TRUE(waitForSent(wire::MessageType::answer));
    EXPECT_EQ(sent(wire::MessageType::iceRefresh).size(), 1);
    EXPECT_EQ(calls().filter("createPeerConnection").first(), "createPeerConnection iceServers=1");
    EXPECT_EQ(
        facilities.front()->peerConnections().first()->configuration().iceServers.first().urls(),
        QStringList{turnUrl});
}

TEST_F(DispatchFixture, AnUnansweredRefreshGivesUpAfterFiveSeconds) {
    ASSERT_NO_FATAL_FAILURE(hostWaitingForRelayRefresh());
    clock.advance(4999ms);
    settle();
    EXPECT_FALSE(controller->statusIsError());
    clock.advance(1ms);
    settle();
    EXPECT_TRUE(controller->statusIsError());
    EXPECT_EQ(controller->status(), "Secure relay credentials could not be refreshed.");
    // Giving up means no connection at all, not one with the old credentials.
    EXPECT_TRUE(calls().filter("createPeerConnection").isEmpty());
    EXPECT_TRUE(sent(wire::MessageType::answer).isEmpty());
}

// A proof is checked on a worker thread. A request that arrives meanwhile is another requester's:
// the earlier proof, right or wrong, must neither authenticate nor refuse it.
class ProofRaceTest : public DispatchFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ProofRaceTest, AProofCheckedWhileANewRequestArrivesLeavesTheNewRequestAlone) {
    connect(false);
    say(message({{"type", "incoming.request"}, {"sessionId", sessionId}, {"fromId", remoteId}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::authChallenge));
    const QString proof = GetParam() ? proofFor(sessionId) : QString(64, u'0');
    // The proof is checked on a worker thread; the request arrives before the check can end.
    brokers.latest()->deliver(message({{"type", "auth.proof"}, {"proof", proof}}));
    // Comes with no wait after the proof; a settle() in between could let the check finish for the
    // first request, and there would be no race.
    const QString laterId = QStringLiteral("NC-LATER-LATER-LAT");
    say(message({{"type", "incoming.request"}, {"sessionId", "session-2"}, {"fromId", laterId}}));
    // The check ends, and its outcome reaches the controller.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    // The worker being done is not enough: its result still has to pass through the event loop to
    // the controller.
    settle();

    ASSERT_TRUE(controller->incoming());
    EXPECT_EQ(controller->incoming()->fromId(), laterId);
    // With the right proof, this catches the earlier check passing to the new requester; with the
    // wrong one, the empty auth.result list below catches a refusal meant for the earlier one.
    EXPECT_FALSE(controller->incoming()->authenticated());
    EXPECT_EQ(controller->stage(), SessionStage::authenticating);
    EXPECT_TRUE(sent(wire::MessageType::authResult).isEmpty());
}

// Runs the test twice: true sends the right proof, false the wrong one.
INSTANTIATE_TEST_SUITE_P(RightAndWrongProof, ProofRaceTest, ::testing::Bool());

// A session that ends while its peer connection is being prepared leaves no connection behind
// for the next session to pick up.
TEST_F(DispatchFixture, AConnectionMadeForAnEndedSessionIsReleasedNotKept) {
    ASSERT_NO_FATAL_FAILURE(hostWaitingForRelayRefresh());
    // The session ends while its offer still waits for the refresh; the settings that follow let
    // the preparation run on and make a connection nobody owns any more.
    say(message({{"type", "session.ended"}}));
    say(withRelay(message({{"type", "ice.config"}}), 3600));
    // A reference, so the list keeps up with connections made later in the test.
    const auto& peers = facilities.front()->peerConnections();
    ASSERT_TRUE(waitUntil([&] { return !peers.isEmpty() && peers.first()->isReleased(); }));
    EXPECT_TRUE(sent(wire::MessageType::answer).isEmpty());

    // The new session bears the same ID as the ended one, so an ID alone could not tell a leftover
    // from its own. The settings are fresh now, for 3600 s, and no second refresh is needed.
    requestAndProve();
    controller->approveIncoming();
    // The link still holds the first session's auth.result, so the second is waited for by count.
    ASSERT_TRUE(waitForSent(wire::MessageType::authResult, 2));
    say(offer());
    ASSERT_TRUE(waitForSent(wire::MessageType::answer));
    ASSERT_EQ(peers.size(), 2);
    EXPECT_FALSE(peers.last()->isReleased());
    EXPECT_TRUE(peers.last()->remoteDescription());
}

}  // namespace
}  // namespace norvu
