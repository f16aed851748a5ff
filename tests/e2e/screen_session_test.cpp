// Whole screen sessions over WebRTC between the two machines: the host's Xvfb screen reaches the
// viewer, and either side can end it. Builds without the WebRTC facility skip these.
#include "session_fixture.h"

#include <QTemporaryDir>

namespace norvu::e2e {
namespace {

class ScreenSessionTest : public SessionTest {
  protected:
    QTemporaryDir dir;
};

TEST_F(ScreenSessionTest, TheViewerSeesTheScreenOnlyAndEndsTheSession) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    ASSERT_VIEWING();
    // The host announces view-only access on the data channel; more seconds of video change
    // nothing about it.
    EXPECT_TRUE(viewer->waitForLine("^stats frames=")) << transcripts();
    EXPECT_TRUE(viewer->waitForLine("^stats frames=")) << transcripts();
    EXPECT_FALSE(viewer->printed("remote control")) << transcripts();

    viewer->terminate();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
    EXPECT_TRUE(host->waitForLine(notification("available", "ok", "Ready for secure connections")))
        << transcripts();
}

TEST_F(ScreenSessionTest, TheHostEndsTheSession) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    ASSERT_VIEWING();
    host->terminate();
    EXPECT_EQ(host->waitForExit(), 0) << transcripts();
    EXPECT_TRUE(viewer->waitForLine(notification("(available|offline)", "ok"))) << transcripts();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
}

// The host's user stops sharing with a line typed: the viewer's session ends from the host's
// side, and the host stays, ready for the next request.
TEST_F(ScreenSessionTest, TheHostStopsSharingWithALineAndStaysReady) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    ASSERT_VIEWING();
    ASSERT_TRUE(host->printed("Sharing with " + viewerId + ". Press Enter to stop sharing."))
        << transcripts();
    host->write("\n");
    EXPECT_TRUE(
        viewer->waitForLine(notification("available", "ok", "Ready for secure connections")))
        << transcripts();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
    EXPECT_TRUE(broker->errors().contains(" ended by " + hostId)) << transcripts();
    EXPECT_TRUE(host->waitForLine(notification("available", "ok", "Ready for secure connections")))
        << transcripts();
    EXPECT_TRUE(host->running()) << transcripts();
}

TEST_F(ScreenSessionTest, AKilledHostEndsTheViewersSession) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    ASSERT_VIEWING();
    host->kill();
    // Any stage but viewing, then the end of the program.
    EXPECT_TRUE(viewer->waitForLine(notification("(?!viewing)\\w+", "\\w+"))) << transcripts();
    EXPECT_TRUE(viewer->waitForExit().has_value()) << transcripts();
}

TEST_F(ScreenSessionTest, ARelayedSessionReachesViewing) {
    // The relay is started after the machines, the broker after the relay: the broker's
    // options name it.
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::relayed, true));
    TurnRelay relay(dir.path());
    ASSERT_TRUE(relay.start(*machines)) << relay.transcript().toStdString();
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker(relay.brokerArguments()));
    ASSERT_VIEWING();
    viewer->terminate();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
}

}  // namespace
}  // namespace norvu::e2e
