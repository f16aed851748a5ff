// Session controllers that reach each other through a real broker program on loopback: whole
// sessions, and the host's password checks, as a broker carries their messages.
#include "base/failures.h"
#include "broker_controller_fixture.h"
#include "broker_test_support.h"

namespace norvu {
namespace {

using namespace std::chrono_literals;
using test::Broker;
using test::BrokerControllerFixture;
using test::waitUntil;

// A host and a viewer registered with one broker, their media wired to each other.
class SessionFixture : public BrokerControllerFixture {
  protected:
    void TearDown() override {
        // Drops the fixture's references before the base cleans up. Left as members, they would
        // live until the fixture object is destroyed, which is after the base TearDown has run.
        host.reset();
        viewer.reset();
        BrokerControllerFixture::TearDown();
    }

    void SetUp() override {
        // The host has to start first: the tests read facilities[0] as the host's and
        // facilities[1] as the viewer's.
        host = start({broker.url});
        viewer = start({broker.url}, Clock::system(), true, "viewer-1");
        ASSERT_TRUE(waitUntil([&] { return isReady(*host) && isReady(*viewer); }));
    }

    void request(const QString& password) {
        // The ID goes in as lower case, so each test that uses this helper also depends on IDs
        // matching whatever their letter case. The returned task is not awaited; callers wait for
        // the stage or status that the request leads to.
        viewer->requestZedezarion(host->identity()->deviceId().toLower(), password);
    }

    // Declared before the controllers, so it is destroyed after them.
    Broker broker;
    std::shared_ptr<RemoteSessionController> host;
    std::shared_ptr<RemoteSessionController> viewer;
};

TEST_F(SessionFixture, ViewerSeesTheHostScreenAfterApprovalAndEitherSideCanEnd) {
    request(host->identity()->password());
    ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }));
    // The password has already been proved when the host is asked for approval. The viewer is not
    // told yet and stays in authenticating until the host decides.
    EXPECT_TRUE(host->incoming()->authenticated());
    EXPECT_EQ(host->incoming()->fromId(), viewer->identity()->deviceId());
    EXPECT_EQ(viewer->stage(), SessionStage::authenticating);

    host->approveIncoming();
    ASSERT_TRUE(waitUntil([&] { return viewer->stage() == SessionStage::viewing; }));
    EXPECT_EQ(viewer->status(), "Encrypted screen session active");
    // Checked without a wait: by the time the viewer is viewing, the host must already be sharing.
    EXPECT_EQ(host->stage(), SessionStage::sharing);
    EXPECT_EQ(host->status(), "Sharing with " + viewer->identity()->deviceId());
    EXPECT_FALSE(host->shouldShowIncomingApproval());
    // The host announced that it takes no remote control.
    ASSERT_TRUE(waitUntil([&] {
        return facilities[0]
                   ->calls()
                   .filter("send {\"v\":1,\"t\":\"hello\",\"enabled\":false")
                   .size() == 1;
    }));
    EXPECT_FALSE(viewer->canSendRemoteControl());
    // The host's capture was requested with the frame rate, and its sender limited.
    EXPECT_TRUE(facilities[0]->calls().contains("getDisplayMedia audio=false frameRate=20"));

    // runTask returns when the viewer's own side has finished, so its stage is checked at once.
    // The host learns of the end through the broker and has to be waited for.
    test::runTask(viewer->endSession());
    EXPECT_EQ(viewer->stage(), SessionStage::available);
    ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::available; }));
    EXPECT_EQ(host->status(), "Ready for secure connections");
}

TEST_F(SessionFixture, ADeclineDuringTheCaptureWaitReleasesTheLateStream) {
    request(host->identity()->password());
    ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }));
    // Held before the approval, so that the capture request stays open and the host stops in
    // preparingShare. Held any later, the capture could already have been granted and the decline
    // would come too late for this case.
    facilities[0]->holdDisplayMedia();
    host->approveIncoming();
    ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::preparingShare; }));
    // The decline goes out while the capture is still pending: the viewer gets its answer without
    // waiting for the stream.
    test::runTask(host->denyIncoming());
    ASSERT_TRUE(waitUntil([&] { return viewer->statusIsError(); }));
    EXPECT_EQ(viewer->status(), "The device owner declined the connection.");

    // The capture now delivers a stream for a session that is already declined. The host has to
    // release it, or the screen would stay captured with nobody watching.
    facilities[0]->releaseDisplayMedia();
    ASSERT_TRUE(waitUntil([&] {
        return !facilities[0]->displayStreams().isEmpty() &&
               facilities[0]->displayStreams().first()->isReleased();
    }));
    // Something that must not happen cannot be waited for, so the event loop runs for 50 ms to
    // give a wrong second answer the time to arrive.
    test::spin(std::chrono::milliseconds(50));
    // No second answer reached the viewer, and the host is not sharing.
    EXPECT_EQ(viewer->status(), "The device owner declined the connection.");
    EXPECT_EQ(host->stage(), SessionStage::available);
}

TEST_F(SessionFixture, ASecondApprovalDuringTheCaptureWaitMakesTheFirstGiveUp) {
    request(host->identity()->password());
    ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }));
    facilities[0]->holdDisplayMedia();
    host->approveIncoming();
    // The second call comes while the first is still waiting, and each makes its own capture
    // request, hence the two getDisplayMedia calls awaited below.
    host->approveIncoming();
    ASSERT_TRUE(
        waitUntil([&] { return facilities[0]->calls().filter("getDisplayMedia").size() == 2; }));
    facilities[0]->releaseDisplayMedia();
    ASSERT_TRUE(waitUntil([&] { return viewer->stage() == SessionStage::viewing; }));
    // The streams stand in the order of the requests: index 0 belongs to the approval that was
    // overtaken and must be released, index 1 to the one that goes on to share.
    const auto& streams = facilities[0]->displayStreams();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_TRUE(streams[0]->isReleased());
    EXPECT_FALSE(streams[1]->isReleased());
    EXPECT_EQ(host->stage(), SessionStage::sharing);
    // One acceptance only: the viewer made one offer.
    EXPECT_EQ(facilities[1]->calls().filter("createOffer").size(), 1);
}

TEST_F(SessionFixture, TheHostMayEndTheSessionToo) {
    request(host->identity()->password());
    ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }));
    host->approveIncoming();
    ASSERT_TRUE(waitUntil([&] { return viewer->stage() == SessionStage::viewing; }));
    test::runTask(host->endSession());
    EXPECT_EQ(host->stage(), SessionStage::available);
    ASSERT_TRUE(waitUntil([&] { return viewer->stage() == SessionStage::available; }));
    // Once a session has begun, its end by the other side is a normal outcome: the viewer goes
    // back to the ready text with no error. An end before the start is reported as an error
    // instead, as the next test shows.
    EXPECT_EQ(viewer->status(), "Ready for secure connections");
    EXPECT_FALSE(viewer->statusIsError());
    EXPECT_TRUE(facilities[0]->displayStreams().first()->isReleased());
}

// A host that cannot make its peer connection ends the session on both sides with an error,
// instead of leaving the viewer establishing the video for ever.
TEST_F(SessionFixture, AHostThatCannotConnectEndsTheSessionOnBothSides) {
    // Set up before the request, so that the failure strikes only after the approval, when the
    // host makes its peer connection.
    facilities[0]->failNext(QStringLiteral("createPeerConnection"),
                            std::make_exception_ptr(StateError("The pipeline did not start.")));
    request(host->identity()->password());
    ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }));
    host->approveIncoming();
    ASSERT_TRUE(waitUntil([&] { return host->statusIsError() && viewer->statusIsError(); }))
        << statusLog();
    // The host shows the text of its own failure, while the viewer gets a general sentence that
    // does not carry the host's reason.
    EXPECT_EQ(host->status(), "The pipeline did not start.");
    EXPECT_EQ(host->stage(), SessionStage::available);
    EXPECT_EQ(viewer->status(), "The remote device ended the session before it started.");
    EXPECT_EQ(viewer->stage(), SessionStage::available);
    // A screen stream was captured for this session as well, and it has to be let go along with
    // it.
    EXPECT_TRUE(waitUntil([&] { return facilities[0]->displayStreams().first()->isReleased(); }));
}

TEST_F(SessionFixture, AWrongPasswordIsBlocked) {
    request("wrong-password");
    ASSERT_TRUE(waitUntil([&] { return viewer->statusIsError(); }));
    EXPECT_EQ(viewer->status(), "Incorrect password.");
    EXPECT_EQ(viewer->stage(), SessionStage::available);
    // The two sides report separately, so the host's status gets its own wait. For the host this
    // is only a notice: it stays available and shows no approval prompt, because a request has to
    // prove the password before anyone is asked.
    ASSERT_TRUE(waitUntil([&] { return host->status() == "Blocked an invalid password attempt"; }));
    EXPECT_EQ(host->stage(), SessionStage::available);
    EXPECT_FALSE(host->shouldShowIncomingApproval());
}

// The host derives its password's proof key ahead of requests; a new password must replace it.
TEST_F(SessionFixture, AfterAPasswordChangeOnlyTheNewPasswordIsAccepted) {
    const QString old = host->identity()->password();
    test::runTask(host->rotatePassword());
    // If the password had not really changed, the refusal of the old one below would prove
    // nothing.
    ASSERT_NE(host->identity()->password(), old);
    request(old);
    ASSERT_TRUE(waitUntil([&] { return viewer->statusIsError(); })) << statusLog();
    EXPECT_EQ(viewer->status(), "Incorrect password.");
    ASSERT_TRUE(waitUntil([&] { return host->status() == "Blocked an invalid password attempt"; }));

    // The same viewer asks again straight after its refusal, so a failed attempt must not keep it
    // from starting another.
    request(host->identity()->password());
    EXPECT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }))
        << statusLog();
}

// Many viewers asking one host at once: its broker link is never cut for the challenges it
// answers with, and once the flood has passed a real request reaches it and can be approved.
TEST_F(SessionFixture, AFloodOfRequestsLeavesTheHostOnlineAndReachable) {
    bool hostLeftTheBroker = false;
    // Looks at each change and not only at the final stage: a link that was cut and then restored
    // during the flood would look the same at the end.
    QObject::connect(host.get(), &RemoteSessionController::changed, [&] {
        hostLeftTheBroker = hostLeftTheBroker || host->stage() == SessionStage::offline ||
                            host->stage() == SessionStage::connecting ||
                            host->stage() == SessionStage::error;
    });
    std::vector<std::unique_ptr<broker::test::TestClient>> flooders;
    // Twenty clients send twenty requests each, 400 in all, and no reply is read until everything
    // has been sent. That keeps the requests close together instead of pacing them by the answers.
    for (int i = 0; i < 20; ++i) {
        auto flooder = std::make_unique<broker::test::TestClient>(QUrl(broker.url));
        // The number is padded on the left with the letter A to five characters, so 7 gives
        // NC-FLOOD-AAAA7-AAA and 12 gives NC-FLOOD-AAA12-AAA. Each client thus has its own ID, all
        // of the same length.
        flooder->registerAs(QStringLiteral("NC-FLOOD-%1-AAA").arg(i, 5, 10, QChar(u'A')),
                            QStringLiteral("viewer"));
        for (int request = 0; request < 20; ++request) {
            flooder->send(broker::test::message(
                {{"type", "zedezar.request"}, {"targetId", host->identity()->deviceId()}}));
        }
        flooders.push_back(std::move(flooder));
    }
    // Every request answered: "zedezar.pending" or a refusal for each.
    for (const auto& flooder : flooders) {
        for (int request = 0; request < 20; ++request) {
            ASSERT_FALSE(flooder->nextText().isEmpty());
        }
    }
    flooders.clear();
    test::spin(500ms);  // the host's share of requests fills again

    request(host->identity()->password());
    EXPECT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }))
        << statusLog();
    EXPECT_FALSE(hostLeftTheBroker) << statusLog();
}

TEST_F(SessionFixture, ADeclineReachesTheViewer) {
    request(host->identity()->password());
    ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }));
    // Declined before any approval, so no capture has been requested yet. The host is simply ready
    // again, while the viewer sees the decline as an error.
    test::runTask(host->denyIncoming());
    EXPECT_EQ(host->status(), "Ready for secure connections");
    ASSERT_TRUE(waitUntil([&] { return viewer->statusIsError(); }));
    EXPECT_EQ(viewer->status(), "The device owner declined the connection.");
}

TEST_F(SessionFixture, TheViewerRefusesBadRequestsBeforeSendingAnything) {
    struct Case {
        QString target;
        QString password;
        QString status;
    };
    // In turn: an ID too short for the format, an empty password, and the viewer's own ID. The
    // second case also names the viewer itself, so it passes only if the password is checked
    // before the target is compared with the own ID. The third is typed in lower case and must
    // still be recognised.
    const Case cases[] = {
        {"NC-1", "x", "The remote ID is not in the expected Norvu Zedezar format."},
        {viewer->identity()->deviceId(), "", "Enter the remote device password."},
        {viewer->identity()->deviceId().toLower(), "x", "Choose a different device."},
    };
    for (const Case& c : cases) {
        // The status is expected as soon as the task ends, with no wait for an answer from the
        // broker.
        test::runTask(viewer->requestZedezarion(c.target, c.password));
        EXPECT_EQ(viewer->status(), c.status);
        EXPECT_TRUE(viewer->statusIsError());
    }
}

TEST_F(BrokerControllerFixture, ABrokerAtItsConnectionLimitIsReportedInItsOwnWords) {
    const Broker broker({"--max-connections", "1"});
    // The first controller takes the only slot and has to be ready before the second starts;
    // otherwise it would be open which of the two is turned away.
    const auto first = start({broker.url});
    ASSERT_TRUE(waitUntil([&] { return isReady(*first); }));
    const auto second = start({broker.url}, Clock::system(), false, "host-2");
    // Searches all the statuses recorded so far and not just the latest, because a later status
    // could replace this one before the test looks.
    EXPECT_TRUE(waitUntil([&] {
        return statuses.contains(
            "All broker endpoints are unavailable: The broker is at its "
            "connection limit.");
    })) << statusLog();
}

TEST_F(BrokerControllerFixture, TheUnattendedPasswordCountsOnlyWhileEnabled) {
    Broker broker;
    const QString unattendedPassword = QStringLiteral("unattended-secret-1");
    // The stored switch is matched exactly: "true" turns unattended access on, while "TRUE" leaves
    // it off and the very same password is refused.
    for (const QString& switchValue : {QStringLiteral("true"), QStringLiteral("TRUE")}) {
        SCOPED_TRACE(switchValue.toStdString());
        // Has to be set before start(), so that the host finds both values in its store when it
        // comes up.
        seedStore = [&](test::FakeSecureStore& store) {
            store.setValue(QStringLiteral("unattended-access-enabled-v1"), switchValue);
            store.setValue(QStringLiteral("unattended-access-password-v1"), unattendedPassword);
        };
        // Serials differ by more than letter case, which the device ID ignores.
        const QString tag = switchValue == QLatin1String("true") ? "on" : "off";
        const auto host = start({broker.url}, Clock::system(), false, "host-" + tag);
        const auto viewer = start({broker.url}, Clock::system(), true, "viewer-" + tag);
        ASSERT_TRUE(waitUntil([&] { return isReady(*host) && isReady(*viewer); }));
        viewer->requestZedezarion(host->identity()->deviceId(), unattendedPassword);
        if (switchValue == QLatin1String("true")) {
            // The unattended password passes the password check, and the request then reaches
            // awaitingApproval just as it does with the device's own password.
            ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }));
            EXPECT_TRUE(host->unattendedAccessEnabled());
        } else {
            ASSERT_TRUE(waitUntil([&] { return viewer->statusIsError(); }));
            EXPECT_EQ(viewer->status(), "Incorrect password.");
            EXPECT_FALSE(host->unattendedAccessEnabled());
        }
    }
}

TEST_F(BrokerControllerFixture, ARemoteThatAcceptsControlReceivesEveryCommand) {
    expectControlOfATestPeer();
}

// A live session whose viewer keeps time on a fake clock, with the remote side's control
// messages scripted on the viewer's end of the channel.
class ControlFixture : public BrokerControllerFixture {
  protected:
    void TearDown() override {
        // The channel is shared with the fixture, so its reference is dropped along with the
        // controllers before the base cleans up.
        host.reset();
        viewer.reset();
        channel.reset();
        BrokerControllerFixture::TearDown();
    }

    void SetUp() override {
        host = start({broker.url});
        viewer = start({broker.url}, clock, true, "viewer-1");
        ASSERT_TRUE(waitUntil([&] { return isReady(*host) && isReady(*viewer); }));
        viewer->requestZedezarion(host->identity()->deviceId(), host->identity()->password());
        ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }));
        host->approveIncoming();
        ASSERT_TRUE(waitUntil([&] { return viewer->stage() == SessionStage::viewing; }));
        // This is the viewer's end of the channel. Text delivered here reaches the viewer as if
        // the remote side had sent it, and sentTexts() holds what the viewer sent.
        channel = facilities[1]->peerConnections().first()->dataChannels().first();
        ASSERT_TRUE(waitUntil([&] { return channel->state() == DataChannelState::open; }));
        // The host's own announcement comes first, so the scripted one is not overtaken by it.
        ASSERT_TRUE(waitUntil([&] {
            return !facilities[0]->calls().filter(QStringLiteral("\"t\":\"hello\"")).isEmpty();
        }));
        // The host's call log shows that its hello was sent, not that it has arrived; these 20 ms
        // let the viewer take it in.
        test::spin(std::chrono::milliseconds(20));
    }

    void remoteSays(const QString& json) {
        // The short spin lets the viewer handle the message, so that a test can check the effect
        // on its next line.
        channel->deliverText(json);
        test::spin(std::chrono::milliseconds(5));
    }

    // Pastes the text and keeps the outcome in result once it is known.
    static QCoro::Task<void> paste(std::shared_ptr<RemoteSessionController> controller,
                                   QString text, std::optional<bool>& result) {
        // The controller and the text are taken by value, so the coroutine owns them while it is
        // suspended. result is a reference and has to outlive the task; it stays empty until the
        // paste is answered or given up.
        result = co_await controller->sendRemoteClipboardText(text);
    }

    // The texts the viewer sent, without the ones sent before the test looked.
    QStringList sentSince(int count) const { return channel->sentTexts().mid(count); }

    Broker broker;
    std::shared_ptr<RemoteSessionController> host;
    std::shared_ptr<RemoteSessionController> viewer;
    std::shared_ptr<test::FakeDataChannel> channel;
};

TEST_F(ControlFixture, CommandsFollowTheRemoteAnnouncementAndNumberThemselves) {
    // The host of this program announced "enabled" false: nothing may be sent yet, but each
    // command still uses up its number.
    EXPECT_FALSE(viewer->canSendRemoteControl());
    const int before = static_cast<int>(channel->sentTexts().size());
    for (int i = 0; i < 3; ++i) {
        // These three use up the numbers 1 to 3, which is why the first command really sent below
        // carries seq 4.
        test::runTask(viewer->sendRemoteTap(false, 0.5, 0.5));
    }
    EXPECT_TRUE(sentSince(before).isEmpty());

    // With only tap and back announced, the long press and the swipe go out too, but pasting stays
    // off because pasteText is not in the list.
    remoteSays(R"({"v":1,"t":"hello","enabled":true,"capabilities":["tap","back"]})");
    EXPECT_TRUE(viewer->canSendRemoteControl());
    EXPECT_FALSE(viewer->canPasteRemoteClipboard());
    test::runTask(viewer->sendRemoteTap(true, 1, 0));
    // The swipe asks for 10 ms and the message says 80: a duration this short is raised before it
    // is sent.
    test::runTask(viewer->sendRemoteSwipe(0, 0, 1, 1, 10));
    test::runTask(viewer->sendRemoteGlobalAction("back"));
    // Compared as exact text, so the order of the keys counts, and so does the way whole
    // coordinates are written: 1 goes out as 1.0.
    EXPECT_EQ(
        sentSince(before),
        (QStringList{
            R"({"v":1,"t":"longPress","seq":4,"x":1.0,"y":0.0})",
            R"({"v":1,"t":"swipe","seq":5,"x1":0.0,"y1":0.0,"x2":1.0,"y2":1.0,"durationMs":80})",
            R"({"v":1,"t":"global","seq":6,"action":"back"})"}));
    EXPECT_FALSE(test::runTask(viewer->sendRemoteClipboardText("no paste capability")));

    // A later announcement replaces the earlier one, so the remote side can withdraw control in
    // the middle of a session.
    remoteSays(R"({"v":1,"t":"hello","enabled":false})");
    EXPECT_FALSE(viewer->canSendRemoteControl());
}

TEST_F(ControlFixture, PastesAreAnsweredRefusedOrTimedOut) {
    remoteSays(R"({"v":1,"t":"hello","enabled":true,"capabilities":["pasteText"]})");
    ASSERT_TRUE(viewer->canPasteRemoteClipboard());

    // Each paste is answered by its sequence number; the fake clock stands for the 3 s wait.
    std::optional<bool> accepted;
    std::optional<bool> refused;
    std::optional<bool> unanswered;
    // A QCoro task starts running when it is called, so the three pastes are numbered 1, 2 and 3
    // in this order.
    auto first = paste(viewer, "one", accepted);
    auto second = paste(viewer, "two", refused);
    auto third = paste(viewer, "three", unanswered);
    ASSERT_TRUE(waitUntil([&] { return channel->sentTexts().filter("pasteText").size() == 3; }));
    // Answered out of order, 2 before 1, so the results come out right only if each answer is
    // matched by its number and not by its turn.
    remoteSays(R"({"v":1,"t":"pasteResult","seq":2,"accepted":false})");
    remoteSays(R"({"v":1,"t":"pasteResult","seq":1,"accepted":true})");
    ASSERT_TRUE(waitUntil([&] { return accepted && refused; }));
    EXPECT_TRUE(*accepted);
    EXPECT_FALSE(*refused);
    EXPECT_FALSE(unanswered);
    // One millisecond short of the limit the third paste must still be open, and the spin gives an
    // early time-out the chance to show. The next millisecond makes 3000 and ends the paste as
    // false.
    clock.advance(std::chrono::milliseconds(2999));
    test::spin(std::chrono::milliseconds(20));
    EXPECT_FALSE(unanswered);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return unanswered.has_value(); }));
    EXPECT_FALSE(*unanswered);
    // A late answer is ignored.
    remoteSays(R"({"v":1,"t":"pasteResult","seq":3,"accepted":true})");
    EXPECT_FALSE(*unanswered);
}

TEST_F(ControlFixture, ClosingTheChannelCompletesWaitingPastes) {
    remoteSays(R"({"v":1,"t":"hello","enabled":true,"capabilities":["pasteText"]})");
    std::optional<bool> first;
    std::optional<bool> second;
    auto a = paste(viewer, "one", first);
    auto b = paste(viewer, "two", second);
    ASSERT_TRUE(waitUntil([&] { return channel->sentTexts().filter("pasteText").size() == 2; }));
    // The viewer's clock is never moved in this test, so the pastes can end only because the
    // channel closes, not by their time-out. Both then count as not accepted.
    test::runTask(viewer->endSession());
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    EXPECT_FALSE(*first);
    EXPECT_FALSE(*second);
    EXPECT_FALSE(viewer->canSendRemoteControl());
}

}  // namespace
}  // namespace norvu
