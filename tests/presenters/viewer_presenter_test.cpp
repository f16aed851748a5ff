// The viewer's flow without a window: its own controller over the fake broker and media, the
// address book over a fake store whose delays run on the fake clock.
#include "presenters/viewer_presenter.h"

#include "support/viewer_window_fixture.h"

namespace norvu {
namespace {

using namespace std::chrono_literals;

// Drives a ViewerPresenter through launches, broker events and session messages, and checks its
// mode, its failure text and the requests that reach the broker. start() builds a controller and a
// presenter from one launch request, hooks up the recording of modes and only then begins the
// flow. A test moves things on with say(), clock.advance() and settle(). A saved password has to
// be in the address book before start() is called, since the flow looks for it from then on.
const QString broker = QStringLiteral("ws://broker-a.test/ws");
const QString targetId = QStringLiteral("NC-ABCDE-FG234-HJK");

class ViewerPresenterTest : public test::ViewerWindowFixture {
  protected:
    void TearDown() override {
        // The presenter goes before the base fixture's own teardown runs, so nothing done there
        // can still reach it or its changed handler.
        presenter.reset();
        test::ViewerWindowFixture::TearDown();
    }

    void start(bool useSavedCredential, std::optional<QString> transientPassword) {
        const ViewerLaunchRequest request(targetId, QStringLiteral("Kiosk"), broker, {},
                                          useSavedCredential, std::move(transientPassword));
        auto controller = makeController(request.brokerUrls(), clock, true);
        controllers.push_back(controller);
        presenter = std::make_unique<ViewerPresenter>(
            request, std::make_shared<SessionPresenter>(controller), addressBook());
        QObject::connect(presenter.get(), &ViewerPresenter::changed, [this] {
            if (modes.isEmpty() || modes.last() != presenter->mode()) {
                modes.append(presenter->mode());
            }
        });
        presenter->start();
    }

    // Runs each task to its end before the next, so the entry for targetId exists when its
    // password is stored, and both are in place when the test goes on to start().
    void savePassword(const QString& password) {
        const auto service = addressBook();
        test::runTask(service->upsert(targetId, QStringLiteral("Kiosk")));
        test::runTask(service->savePassword(targetId, password));
    }

    std::unique_ptr<ViewerPresenter> presenter;
    // Filled only by the changed signal: the mode held before the first signal is not in it, and
    // no two neighbours are equal.
    QList<ViewerSessionMode> modes;
};

TEST_F(ViewerPresenterTest, RequestsOnceWhenTheSavedPasswordComesAfterTheBroker) {
    savePassword(QStringLiteral("stored"));
    book->setDelay(60ms, clock);
    start(true, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return isReady(controller()); }));
    test::settle();
    EXPECT_TRUE(sent(wire::MessageType::request).isEmpty());
    clock.advance(60ms);
    ASSERT_TRUE(waitForSent(wire::MessageType::request));
    test::settle();
    EXPECT_EQ(sent(wire::MessageType::request).size(), 1);
    EXPECT_EQ(presenter->mode(), ViewerSessionMode::connecting);
    EXPECT_EQ(presenter->failureText(), std::nullopt);
}

TEST_F(ViewerPresenterTest, AMissingSavedPasswordEndsTheFlowWithTheName) {
    start(true, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return presenter->failureText().has_value(); }));
    EXPECT_EQ(presenter->failureText(), "No saved password was found for Kiosk.");
    EXPECT_EQ(presenter->mode(), ViewerSessionMode::inactive);
    // The failure may be set while other events are still queued, so they are run before the
    // absence of a request is checked.
    test::settle();
    EXPECT_TRUE(sent(wire::MessageType::request).isEmpty());
}

TEST_F(ViewerPresenterTest, AnEmptyPasswordIsRefusedInTheControllersWords) {
    // An engaged optional around an empty string: the password counts as given and goes to the
    // controller to be refused.
    start(false, QString());
    ASSERT_TRUE(test::waitUntil([&] { return presenter->failureText().has_value(); }));
    EXPECT_EQ(presenter->failureText(), "Enter the remote device password.");
    EXPECT_EQ(presenter->mode(), ViewerSessionMode::inactive);
    EXPECT_TRUE(sent(wire::MessageType::request).isEmpty());
}

// The controller's reconnect clears its error, yet the request has failed for good.
TEST_F(ViewerPresenterTest, ARefusalOutlastsTheBrokerLinkComingBack) {
    start(false, QStringLiteral("secret"));
    ASSERT_TRUE(waitForSent(wire::MessageType::request));
    say(test::message({{"type", "zedezar.pending"}, {"sessionId", "session-1"}}));
    say(test::message({{"type", "auth.result"}, {"accepted", false}}));
    const QString refusal = QStringLiteral("The password was incorrect or access was declined.");
    ASSERT_EQ(presenter->failureText(), refusal);

    const test::FakeWebSocketChannel* lost = brokers.latest();
    brokers.latest()->end();
    test::settle();
    clock.advance(1s);  // the back-off before the same broker is tried again
    ASSERT_TRUE(test::waitUntil([&] { return brokers.latest() != lost && isReady(controller()); }));
    test::settle();
    EXPECT_EQ(presenter->failureText(), refusal);
    EXPECT_EQ(presenter->mode(), ViewerSessionMode::inactive);
    EXPECT_TRUE(sent(wire::MessageType::request).isEmpty());
    EXPECT_EQ(modes, (QList{ViewerSessionMode::connecting, ViewerSessionMode::inactive}));
}

TEST_F(ViewerPresenterTest, TheModeFollowsTheSessionToItsEnd) {
    start(false, QStringLiteral("secret"));
    // A fatal assertion inside a helper returns from the helper alone; this macro also stops the
    // test, which would otherwise go on without a peer connection.
    ASSERT_NO_FATAL_FAILURE(reachVideo(targetId));
    ASSERT_TRUE(test::waitUntil([&] { return presenter->sawViewing(); }));
    const auto channel = facilities.front()->peerConnections().last()->dataChannels().first();
    channel->changeState(DataChannelState::open);
    // The greeting with enabled set to true is what turns viewOnly into interactive in the list
    // checked below.
    channel->deliverText(QStringLiteral(R"({"v":1,"t":"hello","enabled":true})"));
    test::settle();
    say(test::message({{"type", "session.ended"}, {"sessionId", "session-1"}}));
    EXPECT_EQ(modes, (QList{ViewerSessionMode::connecting, ViewerSessionMode::viewOnly,
                            ViewerSessionMode::interactive, ViewerSessionMode::inactive}));
    // A session that ended normally turns inactive as a failed one does, but leaves no failure
    // text.
    EXPECT_EQ(presenter->failureText(), std::nullopt);

    test::runTask(presenter->close());
    EXPECT_TRUE(presenter->closeRequested());
    EXPECT_EQ(sent(wire::MessageType::request).size(), 1);
}

}  // namespace
}  // namespace norvu
