// A viewer window on Qt's offscreen platform: its own controller over the fake broker and media,
// the address book over a fake store, and the window-control channel recorded.
#include "ui/viewer/viewer_session_window.h"

#include "base/json_codec.h"
#include "base/standard_method_codec.h"
#include "services/auth_crypto.h"
#include "support/viewer_window_fixture.h"
#include "ui/message_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace norvu {
namespace {

using namespace std::chrono_literals;

const QString broker = QStringLiteral("ws://broker-a.test/ws");
const QString targetId = QStringLiteral("NC-ABCDE-FG234-HJK");

class ViewerSessionWindowTest : public test::ViewerWindowFixture {
  protected:
    void SetUp() override {
        // Registered before a window exists, because the window reports its first mode,
        // "connecting", early and the tests compare the whole list. The reply of success lets the
        // window's call finish as it would with a real title bar.
        messenger.setMessageHandler(
            QString::fromLatin1(WindowControlService::channelName),
            [this](const QByteArray& message, MethodChannelMessenger::ReplyCallback reply) {
                const MethodCall call = decodeMethodCall(message);
                titleModes.append(call.argument().toString());
                reply(encodeMethodReply(MethodReply::success(true)));
            });
    }

    void TearDown() override {
        // The window goes first: it works with the messenger, the clock and the close callback of
        // this fixture, and the base teardown must not run underneath a live session.
        window.reset();
        test::ViewerWindowFixture::TearDown();
    }

    // With useSavedCredential the password is looked up in the address book under targetId;
    // otherwise transientPassword is used. Standby brokers are empty unless a test needs a second
    // address to try.
    void open(bool useSavedCredential, std::optional<QString> transientPassword,
              const QStringList& standbyBrokers = {}) {
        const ViewerLaunchRequest request(targetId, QStringLiteral("Kiosk"), broker, standbyBrokers,
                                          useSavedCredential, std::move(transientPassword));
        // The close callback only counts. The window object stays alive until the test resets it,
        // so a second press can be tried after the first close.
        const ViewerSessionDependencies dependencies =
            viewerDependencies([this] { ++closed; }, &clock);
        window = std::make_unique<ViewerSessionWindow>(request, WindowControlService(messenger),
                                                       dependencies);
        window->resize(1280, 720);
        window->show();
    }

    void savePassword(const QString& password) {
        // Call this before open, since the window looks the password up on its own once it runs.
        // The entry is created first so that the password has a device to belong to.
        const auto service = addressBook();
        test::runTask(service->upsert(targetId, QStringLiteral("Kiosk")));
        test::runTask(service->savePassword(targetId, password));
    }

    // The host accepts the proof, and video arrives.
    void reachViewing() {
        ASSERT_NO_FATAL_FAILURE(reachVideo(targetId));
        ASSERT_TRUE(test::waitUntil([&] { return controller().stage() == SessionStage::viewing; }));
        test::settle();
    }

    // The host opens the control channel and accepts control with paste.
    void allowControl() {
        const auto channel = facilities.front()->peerConnections().last()->dataChannels().first();
        channel->changeState(DataChannelState::open);
        channel->deliverText(
            QStringLiteral(R"({"v":1,"t":"hello","enabled":true,"capabilities":["pasteText"]})"));
        ASSERT_TRUE(test::waitUntil([&] { return controller().canSendRemoteControl(); }));
        test::settle();
    }

    QStringList cardTexts() const {
        QStringList texts;
        // Searches all descendants, so the result doesn't depend on how the cards are nested.
        // isVisibleTo leaves out labels on hidden cards, which may still hold text from an earlier
        // state.
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (label->isVisibleTo(window.get()) && !label->text().isEmpty()) {
                texts.append(label->text());
            }
        }
        return texts;
    }

    QPushButton* closeButton() const {
        return window->findChild<QPushButton*>(QStringLiteral("close-window"));
    }

    MethodChannelMessenger messenger;
    QStringList titleModes;
    // Counts close requests, so that a double close shows up as 2 and is not hidden by a flag.
    int closed = 0;
    std::unique_ptr<ViewerSessionWindow> window;
};

TEST_F(ViewerSessionWindowTest, RequestsOnceWhenRegisteredBeforeTheCredential) {
    savePassword(QStringLiteral("stored"));
    book->setDelay(60ms, clock);
    open(true, QStringLiteral("transient"));
    ASSERT_TRUE(test::waitUntil([&] { return isReady(controller()); }));
    test::settle();
    EXPECT_TRUE(sent(wire::MessageType::request).isEmpty());
    clock.advance(60ms);
    ASSERT_TRUE(waitForSent(wire::MessageType::request));
    test::settle();
    EXPECT_EQ(sent(wire::MessageType::request).size(), 1);
    // The saved password wins over the one handed over.
    say(test::message({{"type", "zedezar.pending"}, {"sessionId", "session-1"}}));
    say(test::message({{"type", "auth.challenge"}, {"nonce", "nonce-1"}, {"fromId", targetId}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::authProof));
    const auto proof = decodeJsonObject(sent(wire::MessageType::authProof).first().toUtf8());
    EXPECT_EQ(proof->value(QStringLiteral("proof")).toString(),
              AuthCrypto::createProofSync(targetId, QStringLiteral("nonce-1"),
                                          QStringLiteral("stored"), QStringLiteral("session-1")));
}

TEST_F(ViewerSessionWindowTest, RequestsOnceWhenTheCredentialComesFirst) {
    // Must be set before open, as the hook applies to links when they are made. The link then
    // leaves the registration unanswered until the test replies by hand.
    brokers.configure = [](test::FakeWebSocketChannel& link) { link.registersAtOnce = false; };
    // The transient password needs no lookup, so the credential is at hand while the broker is
    // still registering, the reverse of the test above.
    open(false, QStringLiteral("transient"));
    ASSERT_TRUE(waitForSent(wire::MessageType::registration));
    test::settle();
    EXPECT_TRUE(sent(wire::MessageType::request).isEmpty());
    // The device id is read back from what the window sent, so that the reply confirms this very
    // registration.
    const QCborMap registration =
        brokers.latest()->sentOfType(wire::MessageType::registration).first();
    say(test::message({{"type", "registered"},
                       {"deviceId", registration.value(QStringLiteral("deviceId"))},
                       {"clientMode", "viewer"}}));
    ASSERT_TRUE(waitForSent(wire::MessageType::request));
    test::settle();
    EXPECT_EQ(sent(wire::MessageType::request).size(), 1);
    // Comparing the whole text also shows that the request carries no password or other extra
    // field.
    EXPECT_EQ(sent(wire::MessageType::request).first(),
              R"({"type":"zedezar.request","targetId":"NC-ABCDE-FG234-HJK"})");
}

TEST_F(ViewerSessionWindowTest, AMissingSavedPasswordFailsWithTheDisplayName) {
    // A transient password is handed over too, yet it is no fallback: when a saved one was asked
    // for and none exists, the attempt ends.
    open(true, QStringLiteral("transient"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return cardTexts().contains("No saved password was found for Kiosk."); }));
    EXPECT_TRUE(cardTexts().contains("Zedezarion failed"));
    EXPECT_TRUE(cardTexts().contains(targetId));
    test::settle();
    EXPECT_TRUE(sent(wire::MessageType::request).isEmpty());
    // The title leaves "connecting" even though no request was ever made.
    EXPECT_EQ(titleModes, (QStringList{"connecting", "inactive"}));
}

// The controller's reconnect clears its error, yet the window's one request has failed: the card,
// the title and the session state stay as they were, and nothing is asked again.
TEST_F(ViewerSessionWindowTest, AFailureOutlastsTheBrokerLinkDroppingAndComingBack) {
    const QString standby = QStringLiteral("ws://broker-b.test/ws");
    struct Case {
        const char* name;
        bool useSavedCredential;
        std::function<void()> fail;
        QString failure;
    };
    const Case cases[] = {
        {"the password is refused", false,
         [&] {
             ASSERT_NO_FATAL_FAILURE(reachProof(targetId));
             say(test::message({{"type", "auth.result"}, {"accepted", false}}));
         },
         "The password was incorrect or access was declined."},
        {"the device is offline on every broker", false,
         [&] {
             for (const QString& url : {broker, standby}) {
                 ASSERT_TRUE(test::waitUntil([&] {
                     return brokers.latest()->url() == QUrl(url) &&
                            !sent(wire::MessageType::request).isEmpty();
                 }));
                 say(test::message({{"type", "error"}, {"code", "device_offline"}}));
             }
         },
         "The remote device is offline on all configured brokers."},
        {"no password is saved", true, [] {}, "No saved password was found for Kiosk."},
    };
    for (const Case& failing : cases) {
        SCOPED_TRACE(failing.name);
        titleModes.clear();
        open(failing.useSavedCredential, QStringLiteral("secret"), {standby});
        ASSERT_NO_FATAL_FAILURE(failing.fail());
        ASSERT_TRUE(test::waitUntil([&] { return cardTexts().contains(failing.failure); }));

        const test::FakeWebSocketChannel* lost = brokers.latest();
        brokers.latest()->end();
        ASSERT_TRUE(
            test::waitUntil([&] { return brokers.latest() != lost && isReady(controller()); }));
        test::settle();
        EXPECT_TRUE(cardTexts().contains("Zedezarion failed"));
        EXPECT_TRUE(cardTexts().contains(failing.failure));
        EXPECT_FALSE(cardTexts().contains("Zedezaring to Kiosk"));
        EXPECT_EQ(titleModes, (QStringList{"connecting", "inactive"}));
        EXPECT_TRUE(sent(wire::MessageType::request).isEmpty());
        window.reset();
    }
}

TEST_F(ViewerSessionWindowTest, TheTitleFollowsTheSessionOneCallPerChange) {
    open(false, QStringLiteral("secret"));
    EXPECT_TRUE(test::waitUntil([&] { return cardTexts().contains("Zedezaring to Kiosk"); }));
    ASSERT_NO_FATAL_FAILURE(reachViewing());
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("remote-viewer")), nullptr);
    ASSERT_NO_FATAL_FAILURE(allowControl());
    say(test::message({{"type", "session.ended"}, {"sessionId", "session-1"}}));
    ASSERT_TRUE(test::waitUntil([&] { return cardTexts().contains("Session ended"); }));
    EXPECT_TRUE(cardTexts().contains("The remote session has disconnected."));
    // Pending, challenge and proof all pass under the one "connecting". The list is compared
    // whole, so a repeated mode would fail as surely as a missing one.
    EXPECT_EQ(titleModes, (QStringList{"connecting", "viewOnly", "interactive", "inactive"}));
    // Back to available, yet no new request.
    test::settle();
    EXPECT_EQ(sent(wire::MessageType::request).size(), 1);
}

TEST_F(ViewerSessionWindowTest, AFailureAfterViewingShowsTheControllersText) {
    open(false, QStringLiteral("secret"));
    ASSERT_NO_FATAL_FAILURE(reachViewing());
    // This error has a message and no code, and the card shows that message as it came.
    say(test::message({{"type", "error"}, {"message", "The broker closed the session."}}));
    ASSERT_TRUE(test::waitUntil([&] { return cardTexts().contains("Zedezarion failed"); }));
    EXPECT_TRUE(cardTexts().contains("The broker closed the session."));
    // Failure and normal end are separate cards, so an error after viewing must not be presented
    // as a session that simply ended.
    EXPECT_FALSE(cardTexts().contains("Session ended"));
    EXPECT_EQ(titleModes.last(), "inactive");
}

TEST_F(ViewerSessionWindowTest, DisconnectShowsTheEndOfTheSession) {
    open(false, QStringLiteral("secret"));
    ASSERT_NO_FATAL_FAILURE(reachViewing());
    window->findChild<QPushButton*>(QStringLiteral("disconnect"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return cardTexts().contains("Session ended"); }));
    // The broker is told once, although the user's click and the change of state that follows both
    // lead to the end.
    EXPECT_EQ(sent(wire::MessageType::sessionEnd).size(), 1);
    EXPECT_EQ(titleModes.last(), "inactive");
}

// Pressed by Enter with the focus on it, then clicked.
TEST_F(ViewerSessionWindowTest, CloseWindowEndsTheSessionOnceThenCloses) {
    open(false, QStringLiteral("secret"));
    ASSERT_TRUE(waitForSent(wire::MessageType::request));
    // Gives the window a session id, so that closing has a session to end.
    say(test::message({{"type", "zedezar.pending"}, {"sessionId", "session-1"}}));
    QPushButton* close = closeButton();
    ASSERT_TRUE(close->isVisibleTo(window.get()));
    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return closed == 1; }));
    // The button was disabled by the first press, so this click must change neither count: one
    // close and one end message.
    QTest::mouseClick(close, Qt::LeftButton);
    test::settle();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(sent(wire::MessageType::sessionEnd).size(), 1);
    EXPECT_FALSE(close->isEnabled());
}

}  // namespace
}  // namespace norvu
