// Requests that end before any video: the viewer is told why and ends, the host stays ready.
#include "session_fixture.h"

namespace norvu::e2e {
namespace {

class ViewerRefusalTest : public SessionTest {};

TEST_F(ViewerRefusalTest, ARefusedRequestEndsTheViewerWithTheReason) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, false));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    struct Case {
        QString target;
        QString password;
        QString reason;
    };
    // The first case gets as far as the host with a wrong password. The second is the viewer's own
    // ID in lower case, so it passes only if IDs are compared without regard to case. The third is
    // an ID that nothing here registers.
    const Case cases[] = {
        {hostId, "wrong-password", "Incorrect password."},
        {viewerId.toLower(), hostPassword, "Choose a different device."},
        {"NC-22222-33333-444", hostPassword,
         "The remote device is offline on all configured brokers."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        startViewer(c.target, c.password);
        // Exit code 2 stands for a request that ended with a reason, against 0 for a viewer that
        // was told to terminate.
        EXPECT_EQ(viewer->waitForExit(), 2) << transcripts();
        EXPECT_TRUE(viewer->waitForLine(notification("available", "error", c.reason)))
            << transcripts();
        EXPECT_EQ(viewer->errors(), c.reason + "\n");
    }
    EXPECT_TRUE(
        host->waitForLine(notification("available", "ok", "Blocked an invalid password attempt")))
        << transcripts();
    // Checked after the blocked attempt has been reported: the host has dealt with the wrong
    // password by then, so a prompt caused by it would already be in its output.
    EXPECT_FALSE(host->printed("Approve request")) << transcripts();
}

TEST_F(ViewerRefusalTest, TheHostsDeclineIsToldToTheViewer) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, false));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    startViewer(hostId, hostPassword);
    ASSERT_TRUE(viewer->waitForLine(notification("authenticating", "ok"))) << transcripts();
    ASSERT_TRUE(answerPrompt("n")) << transcripts();
    EXPECT_EQ(viewer->waitForExit(), 2) << transcripts();
    EXPECT_EQ(viewer->errors(), "The device owner declined the connection.\n") << transcripts();
    EXPECT_TRUE(host->waitForLine(notification("available", "ok", "Ready for secure connections")))
        << transcripts();
}

// Before any video too, a terminated viewer ends its request and the host hears of it at once.
TEST_F(ViewerRefusalTest, ATerminatedViewerEndsTheRequestItMade) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, false));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    startViewer(hostId, hostPassword);
    // The prompt shows that the request is pending at the host. Terminating earlier could end the
    // viewer before there is a request to withdraw. The prompt stays unanswered.
    ASSERT_TRUE(host->waitForLine("^Approve request from " + viewerId)) << transcripts();
    viewer->terminate();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
    EXPECT_EQ(viewer->errors(), "");
    EXPECT_TRUE(host->waitForLine(notification("available", "ok", "Ready for secure connections")))
        << transcripts();
}

}  // namespace
}  // namespace norvu::e2e
