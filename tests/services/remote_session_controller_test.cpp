// The session controller against a broker link and media that never leave the process: what it
// does when its own work fails, when a proof comes twice, and when events outlive their session.
#include "services/remote_session_controller.h"

#include "base/failures.h"
#include "base/secure_random.h"
#include "platform/secure_secret_store.h"
#include "platform/secure_unattended_access_store.h"
#include "services/auth_crypto.h"
#include "support/event_loop.h"
#include "support/fake_clock.h"
#include "support/fake_hardware_identity_provider.h"
#include "support/fake_secure_store.h"
#include "support/fake_web_socket_channel.h"
#include "support/fake_webrtc.h"
#include "support/test_helpers.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace norvu::test {
namespace {

using namespace std::chrono_literals;

// The host tests send this id in the incoming request and proof() computes with it, so a test that
// opens its request under another id cannot use proof().
const QString sessionId = QStringLiteral("session-1");
const QString remoteId = QStringLiteral("NC-REMOT-EAAAA-AAA");
// Injected as the message of a StateError and later compared with the controller's whole status,
// so any wrapping or rewording of the failure on the way would fail the media tests.
const QString failureText = QStringLiteral("The pipeline did not start.");

// Drives one real controller while the test plays both the broker and the remote device: say()
// delivers their messages and sentCount() reads what the controller answered. The helpers build on
// each other, from start() through a proven request to a running share, so a test begins at the
// stage it is about.
class SessionControllerTest : public testing::Test {
  protected:
    // Each call gets a fresh store, shared by the identity service and the unattended access
    // service. The clock goes in as a plain pointer to the fixture's member, so the fixture has to
    // outlive the controller.
    std::shared_ptr<RemoteSessionController> makeController(bool viewerOnly) {
        auto store = std::make_shared<FakeSecureStore>();
        RemoteSessionControllerDependencies dependencies;
        dependencies.identityService = std::make_shared<DeviceIdentityService>(
            SecureSecretStore(store),
            std::make_shared<FakeHardwareIdentityProvider>(
                HardwareIdentity{QStringLiteral("bios-serial"), QStringLiteral("device-1")}),
            secureRandomIndex);
        dependencies.unattendedAccessService = std::make_shared<UnattendedAccessService>(
            std::make_shared<SecureUnattendedAccessStore>(store));
        dependencies.webRtc = webRtc;
        dependencies.channelFactory = network.factory();
        dependencies.clock = &clock;
        dependencies.compiledIceServers = QList<IceServer>{};
        return RemoteSessionController::create(dependencies, QStringList{"ws://broker.test/ws"},
                                               viewerOnly);
    }

    // Returns void because the ASSERT macros need a void function. Waiting for the available stage
    // matters: messages are delivered on the network's latest link, which the tests use only once
    // initializing has got that far.
    void start(bool viewerOnly) {
        controller = makeController(viewerOnly);
        controller->initialize();
        ASSERT_TRUE(waitUntil([&] { return controller->stage() == SessionStage::available; }));
    }

    // The weak pointer is taken before the fixture gives up its own reference and expires only
    // when nobody else holds the controller. A coroutine still suspended after shutdown would keep
    // it alive and fail the test here. A test that has already reset the controller skips all of
    // this.
    void TearDown() override {
        if (!controller) {
            return;
        }
        const std::weak_ptr<RemoteSessionController> released = controller;
        controller->dispose();
        runTask(controller->shutdown());
        controller.reset();
        EXPECT_TRUE(waitUntil([&] { return released.expired(); }));
    }

    // Unlike ControllerFixture::say, this does not settle the event loop afterwards, so the caller
    // must wait for the effect it expects.
    void say(const QCborMap& map) { network.latest()->deliver(map); }
    // Counts on the latest link only; messages sent on an earlier link are not included.
    qsizetype sentCount(wire::MessageType type) const {
        return network.latest()->sentOfType(type).size();
    }
    // Satisfied by the given count or more. Where one message too many would be wrong, compare
    // sentCount() exactly as well.
    bool waitForSent(wire::MessageType type, qsizetype count = 1) const {
        return waitUntil([&] { return sentCount(type) >= count; });
    }
    // Every proof on a worker thread has been made and its result handled.
    static void settleProofs() {
        // The order matters: settle() waits for no time, so it would return while a worker was
        // still computing. Once the pool is idle, settle() handles the results posted back to this
        // thread.
        ASSERT_TRUE(
            waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        settle();
    }

    // Answers the newest challenge as a remote device that knows the password would, reading id
    // and password from the controller itself. Call it only after a challenge was sent, since
    // last() needs a non-empty list. Called again without a new challenge, it answers the same
    // nonce.
    QString proof() const {
        const QCborMap challenge =
            network.latest()->sentOfType(wire::MessageType::authChallenge).last();
        return AuthCrypto::createProofSync(controller->identity()->deviceId(),
                                           challenge.value(QStringLiteral("nonce")).toString(),
                                           controller->identity()->password(), sessionId);
    }

    void hostAwaitingApproval() {
        start(false);
        say(message(
            {{"type", "incoming.request"}, {"sessionId", sessionId}, {"fromId", remoteId}}));
        ASSERT_TRUE(waitForSent(wire::MessageType::authChallenge));
        say(message({{"type", "auth.proof"}, {"proof", proof()}}));
        ASSERT_TRUE(
            waitUntil([&] { return controller->stage() == SessionStage::awaitingApproval; }));
    }

    void hostSharing() {
        hostAwaitingApproval();
        controller->approveIncoming();
        ASSERT_TRUE(waitUntil([&] { return controller->stage() == SessionStage::sharing; }));
    }

    // The task returned by the request is dropped on purpose: a QCoro task starts at once and runs
    // on without its handle, while awaiting it here would keep the test from delivering the
    // replies. The pending message goes first because it alone carries the session id; the
    // challenge has just a nonce and the sender.
    void viewerChallenged(const QString& session = sessionId) {
        controller->requestZedezarion(remoteId, QStringLiteral("password-1"));
        say(message({{"type", "zedezar.pending"}, {"sessionId", session}}));
        say(message({{"type", "auth.challenge"}, {"nonce", "nonce-1"}, {"fromId", remoteId}}));
    }

    // Stops once the proof is out and before any result, so the test decides whether the session
    // is accepted or ended.
    void viewerEstablishing() {
        start(true);
        viewerChallenged();
        ASSERT_TRUE(waitForSent(wire::MessageType::authProof));
    }

    // No test here advances it, so calls scheduled on it never run. Declared before the
    // controller, it is also destroyed after it.
    FakeClock clock;
    FakeWebSocketNetwork network;
    // Made with the fixture rather than in makeController(), so a test can arm failures or hold
    // the screen question on the same object the controller uses.
    std::shared_ptr<FakeWebRtcFacility> webRtc = std::make_shared<FakeWebRtcFacility>();
    std::shared_ptr<RemoteSessionController> controller;
};

TEST_F(SessionControllerTest, RequestingBeforeInitializingIsAStateError) {
    controller = makeController(true);
    EXPECT_THROW(runTask(controller->requestZedezarion(remoteId, QStringLiteral("password-1"))),
                 StateError);
    // Makes TearDown() return early, so dispose and shutdown are not run on a controller that was
    // never initialized.
    controller.reset();
}

// A second proof for one challenge, right or wrong, before or after approval, changes nothing:
// it neither ends a running share nor sends the host back to waiting for approval.
struct SecondProof {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    bool right;
    bool approvedFirst;
};

class SecondProofTest : public SessionControllerTest,
                        public testing::WithParamInterface<SecondProof> {};

TEST_P(SecondProofTest, IsNotJudged) {
    if (GetParam().approvedFirst) {
        hostSharing();
    } else {
        hostAwaitingApproval();
    }
    // Both baselines are read after the first proof was accepted, so the checks below see just
    // what the second one adds.
    const SessionStage stage = controller->stage();
    const qsizetype results = sentCount(wire::MessageType::authResult);
    say(message(
        {{"type", "auth.proof"}, {"proof", GetParam().right ? proof() : QString(64, u'0')}}));
    // Nothing is expected to happen, so there is no condition to wait for. Without draining the
    // workers first, the checks could pass before a wrongly judged proof had its effect.
    settleProofs();
    EXPECT_EQ(controller->stage(), stage);
    EXPECT_EQ(sentCount(wire::MessageType::authResult), results);
    EXPECT_FALSE(controller->statusIsError());
}

INSTANTIATE_TEST_SUITE_P(Proofs, SecondProofTest,
                         testing::Values(SecondProof{"rightWhileAwaiting", true, false},
                                         SecondProof{"wrongWhileAwaiting", false, false},
                                         SecondProof{"rightWhileSharing", true, true},
                                         SecondProof{"wrongWhileSharing", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure of the program's own work while answering or making an offer ends the session on
// this side with the failure's text, and tells the other side, instead of leaving both waiting.
class HostMediaFailureTest : public SessionControllerTest,
                             public testing::WithParamInterface<const char*> {};

TEST_P(HostMediaFailureTest, EndsTheSessionWithTheFailuresText) {
    hostSharing();
    // Armed only after sharing has begun, so that the failure meets the answering of the offer and
    // not the setup.
    webRtc->failNext(QString::fromLatin1(GetParam()),
                     std::make_exception_ptr(StateError(failureText)));
    say(message({{"type", "webrtc.offer"}, {"sdp", "v=0\r\n"}}));
    ASSERT_TRUE(waitUntil([&] { return controller->statusIsError(); })) << GetParam();
    EXPECT_EQ(controller->status(), failureText);
    EXPECT_EQ(controller->stage(), SessionStage::available);
    EXPECT_EQ(sentCount(wire::MessageType::sessionEnd), 1);
    // Holds for a failing setLocalDescription too, so the answer may go out only after the local
    // description is set.
    EXPECT_EQ(sentCount(wire::MessageType::answer), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, HostMediaFailureTest,
                         testing::Values("createPeerConnection", "addTrack", "setRemoteDescription",
                                         "createAnswer", "setLocalDescription"));

class ViewerMediaFailureTest : public SessionControllerTest,
                               public testing::WithParamInterface<const char*> {};

TEST_P(ViewerMediaFailureTest, EndsTheSessionWithTheFailuresText) {
    viewerEstablishing();
    // Armed before the acceptance below, because that is what makes the viewer build its
    // connection and offer.
    webRtc->failNext(QString::fromLatin1(GetParam()),
                     std::make_exception_ptr(StateError(failureText)));
    say(message({{"type", "auth.result"}, {"accepted", true}}));
    ASSERT_TRUE(waitUntil([&] { return controller->statusIsError(); })) << GetParam();
    EXPECT_EQ(controller->status(), failureText);
    EXPECT_EQ(sentCount(wire::MessageType::sessionEnd), 1);
    EXPECT_EQ(sentCount(wire::MessageType::offer), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, ViewerMediaFailureTest,
                         testing::Values("createPeerConnection", "createDataChannel",
                                         "addTransceiver", "createOffer", "setLocalDescription"));

// The desktop's question about the screen goes with the session it was asked for.
TEST_F(SessionControllerTest, ASessionEndedWhileTheDesktopAsksWithdrawsTheQuestion) {
    hostAwaitingApproval();
    // Keeps the screen question open, which holds the controller in preparingShare long enough for
    // the session to end there.
    webRtc->holdDisplayMedia();
    controller->approveIncoming();
    ASSERT_TRUE(waitUntil([&] { return controller->stage() == SessionStage::preparingShare; }));
    EXPECT_EQ(webRtc->calls().count("cancelDisplayMedia"), 0);
    say(message({{"type", "session.ended"}}));
    ASSERT_TRUE(waitUntil([&] { return webRtc->calls().count("cancelDisplayMedia") == 1; }));
    // The desktop answers too late: the stream now arrives for a session that is gone and must be
    // released, or the capture would run on with no owner.
    webRtc->releaseDisplayMedia();
    ASSERT_TRUE(waitUntil([&] {
        return !webRtc->displayStreams().isEmpty() && webRtc->displayStreams()[0]->isReleased();
    }));

    // A request that ends before its approval has no question to withdraw.
    say(message({{"type", "incoming.request"}, {"sessionId", "session-2"}, {"fromId", remoteId}}));
    ASSERT_TRUE(waitUntil([&] { return controller->stage() == SessionStage::authenticating; }));
    say(message({{"type", "session.ended"}}));
    ASSERT_TRUE(waitUntil([&] { return controller->stage() == SessionStage::available; }));
    // Still the one call from the first session; the second added none.
    EXPECT_EQ(webRtc->calls().count("cancelDisplayMedia"), 1);
}

// The viewer is known from the approval on, while the desktop still asks which screen, until the
// local user stops sharing: the viewer is told, the capture released and this device ready again.
TEST_F(SessionControllerTest, TheHostUserStopsSharing) {
    hostAwaitingApproval();
    EXPECT_EQ(controller->sharingWith(), std::nullopt);
    webRtc->holdDisplayMedia();
    controller->approveIncoming();
    ASSERT_TRUE(waitUntil([&] { return controller->stage() == SessionStage::preparingShare; }));
    EXPECT_EQ(controller->sharingWith(), remoteId);
    webRtc->releaseDisplayMedia();
    ASSERT_TRUE(waitUntil([&] { return controller->stage() == SessionStage::sharing; }));
    EXPECT_EQ(controller->sharingWith(), remoteId);

    runTask(controller->endSession());
    EXPECT_EQ(sentCount(wire::MessageType::sessionEnd), 1);
    EXPECT_EQ(controller->stage(), SessionStage::available);
    EXPECT_EQ(controller->status(), "Ready for secure connections");
    EXPECT_EQ(controller->sharingWith(), std::nullopt);
    // An ASSERT, because the next line indexes the first stream.
    ASSERT_EQ(webRtc->displayStreams().size(), 1);
    EXPECT_TRUE(webRtc->displayStreams()[0]->isReleased());
}

TEST_F(SessionControllerTest, MalformedInputIsDroppedAndTheSessionGoesOn) {
    hostSharing();
    // Two kinds of bad input: text that is no session description, and a line index given as a
    // string where a number belongs.
    say(message({{"type", "webrtc.offer"}, {"sdp", "not a description"}}));
    say(message(
        {{"type", "webrtc.ice"},
         {"candidate", message({{"candidate", "candidate:1"}, {"sdpMLineIndex", "zero"}})}}));
    settleProofs();
    EXPECT_FALSE(controller->statusIsError());
    EXPECT_EQ(controller->stage(), SessionStage::sharing);
    EXPECT_EQ(sentCount(wire::MessageType::sessionEnd), 0);
}

TEST_F(SessionControllerTest, AViewerWhoseSessionEndsBeforeItsPictureIsToldSo) {
    viewerEstablishing();
    say(message({{"type", "session.ended"}}));
    ASSERT_TRUE(waitUntil([&] { return controller->statusIsError(); }));
    EXPECT_EQ(controller->status(), "The remote device ended the session before it started.");
    EXPECT_EQ(controller->stage(), SessionStage::available);
}

TEST_F(SessionControllerTest, AProofFinishedAfterItsSessionEndedIsNotSent) {
    start(true);
    viewerChallenged(QStringLiteral("old-session"));
    runTask(controller->endSession());
    // The second request gets its pending message but no challenge. Any proof sent would therefore
    // be the one begun for old-session, which makes a count of zero conclusive.
    controller->requestZedezarion(remoteId, QStringLiteral("password-1"));
    say(message({{"type", "zedezar.pending"}, {"sessionId", sessionId}}));
    settleProofs();
    EXPECT_EQ(sentCount(wire::MessageType::authProof), 0);
}

TEST_F(SessionControllerTest, EventsOfAConnectionTheSessionNoLongerHasAreIgnored) {
    viewerEstablishing();
    say(message({{"type", "auth.result"}, {"accepted", true}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::offer));
    // Kept past the end of the session so the test can still raise events on the connection and
    // its channel.
    const auto old = webRtc->peerConnections().first();
    const auto oldChannel = old->dataChannels().first();
    runTask(controller->endSession());
    const qsizetype candidates = sentCount(wire::MessageType::iceCandidate);

    old->emitIceCandidate(
        {QStringLiteral("candidate:9 1 udp 1 10.0.0.9 5000 typ host"), QStringLiteral("0"), 0});
    old->deliverVideoTrack();
    // A channel arriving already open on the ended connection must be closed, not adopted.
    const auto arrived =
        old->deliverDataChannel(QStringLiteral("norvu-control-v1"), DataChannelState::open);
    // A greeting that enables control must have no effect from the old channel, or
    // canSendRemoteControl() would turn true with no session.
    oldChannel->deliverText(
        QStringLiteral(R"({"v":1,"t":"hello","enabled":true,"capabilities":["pasteText"]})"));
    settle();

    EXPECT_EQ(sentCount(wire::MessageType::iceCandidate), candidates);
    EXPECT_EQ(controller->stage(), SessionStage::available);
    EXPECT_EQ(arrived->state(), DataChannelState::closed);
    EXPECT_FALSE(controller->canSendRemoteControl());
}

}  // namespace
}  // namespace norvu::test
