// Instances of norvu_broker that share a Redis, as separate processes with a redis-server of the
// test's own on loopback: clients on different instances meet as on one broker.
#include "broker/broker_test_support.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace norvu::broker {
namespace {

using test::BrokerProcess;
using test::message;
using test::SilentClient;
using test::TestClient;
using test::waitUntil;

// Drives two or more broker processes through real WebSocket clients and checks what comes back.
// The fixture starts a Redis and the instances alpha and beta, and waits until both have logged
// their Redis connections before a test body runs. A test then registers clients with join, pairs
// them with openSession, and reads replies in order through next(), so a message left unread would
// be taken for the answer to a later step. Failures are staged by killing or stopping processes,
// and log lines on standard error tell when a step has been reached.
const QString hostId = QStringLiteral("NC-CLUSH-OSTAA-AAA");
const QString viewerId = QStringLiteral("NC-CLUSV-IEWER-AAA");
const QString otherViewerId = QStringLiteral("NC-CLUSV-IEWER-BBB");

quint16 freePort() {
    // Listening on port 0 makes the system pick an unused port. The probe closes when it goes out
    // of scope, which leaves the number free for redis-server to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A redis-server of the test's own on loopback, without persistence: a restart forgets every
// key, as a Redis without a disk would.
class RedisServer {
  public:
    // The port is picked once and kept, so after stop() and start() the server is back at the URL
    // the instances were given on their command line.
    explicit RedisServer(QByteArray password = {})
        : _port(freePort()), _password(std::move(password)) {
        start();
    }
    ~RedisServer() { stop(); }

    // Returns void because ASSERT_TRUE needs that; in the constructor itself it would not compile.
    // A failed start therefore marks the test as failed but does not stop construction.
    void start() {
        QStringList arguments{"--port", QString::number(_port), "--bind", "127.0.0.1",   "--save",
                              "",       "--appendonly",         "no",     "--daemonize", "no"};
        if (!_password.isEmpty()) {
            arguments << "--requirepass" << QString::fromUtf8(_password);
        }
        _process.start(QStringLiteral("redis-server"), arguments);
        ASSERT_TRUE(waitUntil([this] {
            _output += _process.readAllStandardOutput();
            return _output.contains("Ready to accept connections");
        })) << _output.data();
        // Drops the ready line just matched, so that a later start() waits for the new process to
        // print its own.
        _output.clear();
    }
    void stop() {
        // Makes a second stop harmless, as when a test has stopped the server and the destructor
        // runs afterwards.
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }
    QString url() const { return QStringLiteral("redis://127.0.0.1:%1").arg(_port); }

  private:
    quint16 _port;
    QByteArray _password;
    QProcess _process;
    QByteArray _output;
};

// One instance of the cluster, ready once both its connections to Redis are up.
class Instance {
  public:
    Instance(const RedisServer& redis, const QString& name, const QStringList& extra = {})
        : _process(QStringList{"--listen", "127.0.0.1:0", "--ping-interval-ms", "500", "--cluster",
                               redis.url(), "--instance-name", name} +
                   extra) {
        _url = _process.waitForUrl();
    }

    const QUrl& url() const { return _url; }
    BrokerProcess& process() { return _process; }
    // Both of its connections to Redis are up (again, after `times` - 1 earlier times).
    bool waitForRedis(int times = 1) {
        // Counts log lines since the process started, two per round of connections: the first
        // round needs 2, and waitForRedis(2) after a Redis restart needs 4.
        return waitUntil([this, times] {
            return _process.errorOutput().count("connected to the cluster's Redis") >= 2 * times;
        });
    }
    void kill() {
        _process.process().kill();
        _process.process().waitForFinished();
    }

  private:
    BrokerProcess _process;
    QUrl _url;
};

QString typeOf(const QCborMap& map) {
    return map.value(QStringLiteral("type")).toString();
}
// A missing key or a value that is not a string gives an empty string, so an unexpected reply
// fails the comparison with its expected text instead of crashing.
QString textOf(const QCborMap& map, const char* key) {
    return map.value(QString::fromLatin1(key)).toString();
}

// A client of the instance, registered.
std::unique_ptr<TestClient> join(Instance& instance, const QString& deviceId,
                                 const char* clientMode) {
    // registerAs takes the "registered" answer out of the inbox, so the caller's first next()
    // returns what came after it. The client is returned even when the expectation fails.
    auto client = std::make_unique<TestClient>(instance.url());
    EXPECT_EQ(typeOf(client->registerAs(deviceId, QString::fromLatin1(clientMode))), "registered");
    return client;
}

class BrokerClusterTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(a.waitForRedis() && b.waitForRedis())
            << a.process().errorOutput().data() << b.process().errorOutput().data();
    }

    // The viewer asks for the host; the session ID both sides got.
    QString openSession(TestClient& viewer, TestClient& host, const QString& fromId = viewerId) {
        // Sends no host ID other than hostId, so the host passed in must have registered under
        // that one. Both replies are consumed here, leaving the two inboxes ready for the
        // session's own messages.
        viewer.send(message({{"type", "zedezar.request"}, {"targetId", hostId}}));
        const QCborMap pending = viewer.next();
        const QCborMap incoming = host.next();
        EXPECT_EQ(typeOf(pending), "zedezar.pending") << typeOf(pending).toStdString();
        EXPECT_EQ(typeOf(incoming), "incoming.request");
        EXPECT_EQ(textOf(incoming, "fromId"), fromId);
        EXPECT_EQ(textOf(incoming, "sessionId"), textOf(pending, "sessionId"));
        return textOf(pending, "sessionId");
    }

    // Must stay declared before the instances: their constructors need its URL, and reverse
    // destruction ends them while Redis is still running.
    RedisServer redis;
    Instance a{redis, "alpha"};
    Instance b{redis, "beta"};
};

TEST_F(BrokerClusterTest, AViewerOnOneInstanceHasASessionWithAHostOnAnother) {
    const auto host = join(b, hostId, "host");
    const auto viewer = join(a, viewerId, "viewer");

    const QString sessionId = openSession(*viewer, *host);
    host->send(message({{"type", "auth.challenge"}, {"nonce", "n1"}, {"sessionId", sessionId}}));
    const QCborMap challenge = viewer->next();
    EXPECT_EQ(typeOf(challenge), "auth.challenge");
    EXPECT_EQ(textOf(challenge, "fromId"), hostId);
    // The host sent type, nonce and sessionId; the broker has added fromId, and sessionId must
    // still come last.
    EXPECT_EQ(challenge.keys().last().toString(), "sessionId");
    viewer->send(message({{"type", "auth.proof"}, {"proof", "p1"}, {"sessionId", sessionId}}));
    EXPECT_EQ(textOf(host->next(), "proof"), "p1");

    viewer->send(message({{"type", "session.end"}, {"sessionId", sessionId}}));
    const QCborMap ended = host->next();
    EXPECT_EQ(typeOf(ended), "session.ended");
    EXPECT_EQ(textOf(ended, "sessionId"), sessionId);

    // A device on no instance is offline, as on one broker.
    viewer->send(message({{"type", "zedezar.request"}, {"targetId", "NC-NOWHE-REAAA-AAA"}}));
    // The viewer ended the session itself and got no session.ended for it, otherwise that message
    // would be read here in place of the error.
    EXPECT_EQ(textOf(viewer->next(), "code"), "device_offline");
}

TEST_F(BrokerClusterTest, OnlyTheMembersOfASessionTalkInItAcrossInstances) {
    const auto host = join(b, hostId, "host");
    const auto viewer = join(a, viewerId, "viewer");
    const auto stranger = join(a, otherViewerId, "viewer");
    const auto strangerOnB = join(b, "NC-CLUSS-TRANG-ERB", "host");
    const QString sessionId = openSession(*viewer, *host);

    // One intruder shares the viewer's instance and the other the host's, so the membership check
    // is tried on both sides. The reply to session.end is not read; its effect is judged by the
    // members' exchange below.
    for (TestClient* intruder : {stranger.get(), strangerOnB.get()}) {
        intruder->send(
            message({{"type", "auth.proof"}, {"proof", "forged"}, {"sessionId", sessionId}}));
        EXPECT_EQ(textOf(intruder->next(), "code"), "unknown_session");
        intruder->send(message({{"type", "session.end"}, {"sessionId", sessionId}}));
    }
    // The session is untouched: its members still talk.
    viewer->send(message({{"type", "auth.proof"}, {"proof", "real"}, {"sessionId", sessionId}}));
    // Had a forged proof or an intruder's session.end got through, the host would read that first
    // instead of "real".
    EXPECT_EQ(textOf(host->next(), "proof"), "real");
    EXPECT_FALSE(viewer->hasPendingMessages());
}

TEST_F(BrokerClusterTest, AnIdLiveOnOneInstanceIsRefusedOnAnotherAndFreedWhenThatInstanceDies) {
    const auto host = join(a, hostId, "host");
    const auto viewer = join(b, viewerId, "viewer");
    const QString sessionId = openSession(*viewer, *host);

    // The live host answers the probe its instance makes for the other one.
    TestClient impostor(b.url());
    // The wait inside registerAs runs the event loop, which lets the first host's socket answer
    // pings in the meantime. That is what keeps its claim alive, unlike with SilentClient.
    EXPECT_EQ(textOf(impostor.registerAs(hostId, "host"), "code"), "device_id_in_use");

    // A killed process cannot give up its claims or announce the end of its sessions, so the other
    // instance has to find out by itself.
    a.kill();
    const QCborMap ended = viewer->next();
    EXPECT_EQ(typeOf(ended), "session.ended");
    EXPECT_EQ(textOf(ended, "sessionId"), sessionId);

    // The new host lives until the end of this statement, long enough for openSession to use it.
    openSession(*viewer, *join(b, hostId, "host"));
}

TEST_F(BrokerClusterTest, ARequestTheHostsInstanceNeverAnsweredEndsWhenThatInstanceDies) {
    const auto host = join(b, hostId, "host");
    const auto viewer = join(a, viewerId, "viewer");
    // Stopped, the instance stays subscribed in Redis but takes in nothing.
    ASSERT_EQ(::kill(static_cast<pid_t>(b.process().process().processId()), SIGSTOP), 0);
    viewer->send(message({{"type", "zedezar.request"}, {"targetId", hostId}}));
    // Killing the host's instance before the request was handed over would test a plain offline
    // host. The log line proves that the request is already waiting for an answer.
    ASSERT_TRUE(
        waitUntil([&] { return a.process().errorOutput().contains("passed to instance"); }));
    b.kill();
    EXPECT_EQ(textOf(viewer->next(), "code"), "device_offline");
}

TEST_F(BrokerClusterTest, AHostSilentlyGoneFromOneInstanceLeavesItsIdToAClaimOnAnother) {
    SilentClient lost(a.url());
    ASSERT_TRUE(lost.sendAndAwait(test::registration(hostId, "host"), "registered"));

    TestClient back(b.url());
    // Same ID and same two instances as with the live host above, but here the probe goes
    // unanswered, so the claim moves and the old connection is closed.
    EXPECT_EQ(typeOf(back.registerAs(hostId, "host")), "registered");
    EXPECT_TRUE(lost.waitForClose());
}

TEST_F(BrokerClusterTest, ARedisRestartKeepsSessionsOnOneInstanceAndRoutingResumes) {
    const auto host = join(b, hostId, "host");
    const auto viewerOnB = join(b, otherViewerId, "viewer");
    // The viewer here is not the default one, so the expected fromId has to be passed along.
    const QString localSession = openSession(*viewerOnB, *host, otherViewerId);

    redis.stop();
    viewerOnB->send(message({{"type", "auth.proof"}, {"proof", "p"}, {"sessionId", localSession}}));
    EXPECT_EQ(textOf(host->next(), "proof"), "p");
    TestClient unchecked(b.url());
    // Without Redis the instance cannot tell whether another one holds the ID, so it refuses the
    // newcomer while clients already registered stay connected.
    EXPECT_EQ(textOf(unchecked.registerAs("NC-CLUSU-NCHEC-KED", "host"), "code"),
              "registry_unavailable");
    EXPECT_TRUE(viewerOnB->isOpen() && host->isOpen());

    // Redis comes back empty; the host's claim is made again at once and a viewer elsewhere
    // finds it.
    redis.start();
    ASSERT_TRUE(a.waitForRedis(2) && b.waitForRedis(2));
    const auto viewer = join(a, viewerId, "viewer");
    // The host never registers again in this test, so being found from the other instance depends
    // on its own instance having renewed the claim.
    openSession(*viewer, *host);
}

TEST(BrokerClusterPasswordTest, InstancesUseThePasswordFileAndNeverShowIt) {
    const QByteArray password = "cluster-secret-4711";
    RedisServer redis(password);
    QTemporaryDir dir;
    // The file ends in a newline that the server's password lacks, so connecting also shows that
    // the newline is not taken as part of the password.
    ASSERT_TRUE(norvu::test::writeFile(dir.filePath("right"), password + "\n"));
    ASSERT_TRUE(norvu::test::writeFile(dir.filePath("wrong"), "guess\n"));

    Instance right(redis, "right", {"--cluster-password-file", dir.filePath("right")});
    Instance wrong(redis, "wrong", {"--cluster-password-file", dir.filePath("wrong")});
    ASSERT_TRUE(right.waitForRedis()) << right.process().errorOutput().data();
    join(right, hostId, "host");

    ASSERT_TRUE(waitUntil(
        [&] { return wrong.process().errorOutput().contains("refused the broker's password"); }));
    TestClient refused(wrong.url());
    EXPECT_EQ(textOf(refused.registerAs(viewerId, "host"), "code"), "registry_unavailable");
    // Checked last, once one instance has logged its connection and the other its refusal, so the
    // output searched covers both outcomes.
    for (Instance* instance : {&right, &wrong}) {
        EXPECT_FALSE(instance->process().errorOutput().contains("cluster-secret"));
        EXPECT_FALSE(instance->process().errorOutput().contains("guess"));
    }
}

}  // namespace
}  // namespace norvu::broker
