// Whole screen sessions over WebRTC between the two machines: the host's Xvfb screen reaches the
// viewer, and either side can end it. Builds without the WebRTC facility skip these.
#include "session_fixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace norvu::e2e {
namespace {

const QString noWebRtc = QStringLiteral("WebRTC is not available in this build.");

class ScreenSessionTest : public SessionTest {
  protected:
    // The host approves the viewer, and the viewer shows the screen at half its size.
    bool startViewing() {
        startViewer(hostId, hostPassword, {"--stats"});
        if (!answerPrompt("y")) {
            return false;
        }
        // Sharing, or the end of the attempt.
        const auto shared = host->waitForLine(notification("(sharing|available|error)", "\\w+"));
        return shared && shared->contains("\tsharing\tok\t") &&
               viewer->waitForLine(
                   notification("viewing", "ok", "Encrypted screen session active")) &&
               viewer->waitForLine("^video 960x540$") &&
               viewer->waitForLine("^stats frames=[1-9]\\d* fps=\\d+\\.\\d kbps=[1-9]\\d*$");
    }

    bool webRtcMissing() const {
        return host->printed(noWebRtc) || (viewer && viewer->printed(noWebRtc));
    }

    QTemporaryDir dir;
};

// A failed start: skipped where the build has no WebRTC, a failure anywhere else.
#define ASSERT_VIEWING()                                          \
    if (!startViewing()) {                                        \
        if (webRtcMissing()) {                                    \
            GTEST_SKIP() << noWebRtc.toStdString();               \
        }                                                         \
        FAIL() << "the session did not start\n" << transcripts(); \
    }

TEST_F(ScreenSessionTest, TheViewerSeesTheScreenOnlyAndEndsTheSession) {
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker(Network::direct, true));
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
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker(Network::direct, true));
    ASSERT_VIEWING();
    host->terminate();
    EXPECT_EQ(host->waitForExit(), 0) << transcripts();
    EXPECT_TRUE(viewer->waitForLine(notification("(available|offline)", "ok"))) << transcripts();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
}

TEST_F(ScreenSessionTest, AKilledHostEndsTheViewersSession) {
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker(Network::direct, true));
    ASSERT_VIEWING();
    host->kill();
    // Any stage but viewing, then the end of the program.
    EXPECT_TRUE(viewer->waitForLine(notification("(?!viewing)\\w+", "\\w+"))) << transcripts();
    EXPECT_TRUE(viewer->waitForExit().has_value()) << transcripts();
}

TEST_F(ScreenSessionTest, ARelayedSessionReachesViewing) {
    const QByteArray secret = "e2e-turn-secret";
    QFile secretFile(dir.filePath("turn-secret"));
    ASSERT_TRUE(secretFile.open(QIODevice::WriteOnly));
    secretFile.write(secret);
    secretFile.close();
    QFile config(dir.filePath("turnserver.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("listening-ip=%1\nrelay-ip=%1\nlistening-port=3478\n"
                                "use-auth-secret\nstatic-auth-secret=%2\nrealm=norvu.test\n"
                                "no-cli\nno-tls\nno-dtls\nno-multicast-peers\nsimple-log\n"
                                "log-file=%3\npidfile=%4\nuserdb=%5\n")
                     .arg(serviceAddress, QString::fromLatin1(secret), dir.filePath("turn.log"),
                          dir.filePath("turn.pid"), dir.filePath("turndb"))
                     .toUtf8());
    config.close();

    ASSERT_NO_FATAL_FAILURE(
        startHostAndBroker(Network::relayed, true,
                           {"--turn-urls", "turn:" + serviceAddress + ":3478?transport=udp",
                            "--turn-secret-file", secretFile.fileName()}));
    const auto coturn = machines->start("network", {"turnserver", "-c", config.fileName()});
    const Machines::Result listening = machines->run(
        "network",
        {"timeout", "20", "bash", "-c",
         "until (exec 3<>/dev/tcp/" + serviceAddress + "/3478) 2>/dev/null; do sleep 0.05; done"});
    ASSERT_EQ(listening.exitCode, 0) << coturn->transcript().toStdString();
    ASSERT_VIEWING();
    viewer->terminate();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
}

}  // namespace
}  // namespace norvu::e2e
