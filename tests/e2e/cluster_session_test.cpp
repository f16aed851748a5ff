// A broker cluster between the two machines: two instances in the middle that share a Redis
// there. The host and the viewer each know one instance, and they still meet; when the host's
// instance dies, the host fails over to the other and is viewed again.
#include "session_fixture.h"

namespace norvu::e2e {
namespace {

const QString alphaUrl = QStringLiteral("ws://10.77.0.1:8787/ws");
const QString betaUrl = QStringLiteral("ws://10.77.0.1:8788/ws");

class ClusterSessionTest : public SessionTest {
  protected:
    // Redis on the middle's own loopback, out of the machines' reach, and the instance on
    // 8788; startHostAndBroker starts the one on 8787.
    void startRedisAndBeta() {
        redis = machines->start("network", {"redis-server", "--port", "6379", "--bind", "127.0.0.1",
                                            "--save", "", "--appendonly", "no"});
        ASSERT_TRUE(redis->waitForLine("Ready to accept connections"))
            << redis->transcript().toStdString();
        beta = machines->start(
            "network", QStringList{NORVU_BROKER_PATH, "--listen", serviceAddress + ":8788"} +
                           clusterArguments("beta"));
        ASSERT_TRUE(beta->waitForLine("^listening ")) << beta->transcript().toStdString();
    }

    static QStringList clusterArguments(const QString& name) {
        return {"--cluster", "redis://127.0.0.1:6379", "--instance-name", name};
    }

    std::unique_ptr<MachineProcess> redis;
    std::unique_ptr<MachineProcess> beta;
};

TEST_F(ClusterSessionTest, AViewerOnOneInstanceViewsAHostOnAnotherAndAgainAfterItsInstanceDies) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
    ASSERT_NO_FATAL_FAILURE(startRedisAndBeta());
    hostBrokerUrls = alphaUrl + "," + betaUrl;
    viewerBrokerUrl = betaUrl;
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker(clusterArguments("alpha")));
    ASSERT_VIEWING(QStringList{"--stay"});

    // The host's instance dies: the session ends on the viewer's, and the host registers with
    // the other instance, where the same viewer reaches it again.
    broker->kill();
    EXPECT_TRUE(host->waitForLine(notification("offline", "\\w+", "Broker .*"))) << transcripts();
    EXPECT_TRUE(host->waitForLine(notification("available", "ok", "Ready for secure connections")))
        << transcripts() << beta->transcript().toStdString();
    viewer->terminate();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
    ASSERT_VIEWING();
}

}  // namespace
}  // namespace norvu::e2e
