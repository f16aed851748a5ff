/*
 * Runs the real broker as a child process and checks what shows only from outside: exit codes,
 * standard error, its reaction to a signal, its open-file limit, TLS and the TURN credentials it
 * issues. Brokers that are meant to start listen on port 0, so a test has to call waitForUrl to
 * learn the address before a client can connect. The TLS tests share a fixture that makes a
 * certificate with the openssl command, and the TURN test compares the broker's credentials
 * against a coturn server started beside it.
 */
#include "broker_test_support.h"

#include "base/failures.h"
#include "services/signaling_client.h"
#include "support/event_loop.h"
#include "support/test_helpers.h"

#include <QCborArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace norvu::broker {
namespace {

using namespace std::chrono_literals;
using norvu::test::runProgram;
using norvu::test::writeFile;
using test::BrokerProcess;
using test::TestClient;
using test::waitUntil;

const QString deviceId = QStringLiteral("NC-PROCA-AAAAA-AAA");

// Two kinds of failure have their own exit code: 64 for a command line that cannot be parsed, 2
// for valid options with which the broker cannot start.
TEST(BrokerProcessTest, ExitsWithUsageOrStartFailure) {
    // Holds its port for the whole test, so the broker told to listen there finds it taken.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    // The file exists and can be read but holds only a line break, so the broker must notice that
    // no secret is left once the line end is removed.
    ASSERT_TRUE(writeFile(dir.filePath("empty-secret"), "\n"));
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* stderrHas;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, 64, "Usage:"},
        {{"--listen", "somewhere"}, 64, "--listen must be HOST:PORT"},
        {{"--listen", QStringLiteral("127.0.0.1:%1").arg(occupant.serverPort())},
         2,
         "Cannot listen on 127.0.0.1"},
        {{"--listen", "127.0.0.1:0", "--tls-cert", dir.filePath("none.pem"), "--tls-key",
          dir.filePath("none.pem")},
         2,
         "Cannot read the certificate file"},
        {{"--listen", "127.0.0.1:0", "--turn-urls", "turn:127.0.0.1:3478", "--turn-secret-file",
          dir.filePath("empty-secret")},
         2,
         "is empty"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.arguments.join(' ').toStdString());
        BrokerProcess broker(entry.arguments);
        // Wait for the exit before looking at the text: a process that has ended writes nothing
        // more.
        EXPECT_EQ(broker.waitForExit(), entry.exitCode);
        EXPECT_TRUE(broker.errorOutput().contains(entry.stderrHas)) << broker.errorOutput().data();
    }
}

TEST(BrokerProcessTest, ClosesClientsAndExitsZeroOnSigterm) {
    BrokerProcess broker({"--listen", "127.0.0.1:0"});
    const QUrl url = broker.waitForUrl();
    ASSERT_EQ(url.scheme(), "ws");
    // A registered client has to be connected when the signal comes, or there would be no closing
    // to observe.
    TestClient client(url);
    ASSERT_EQ(client.registerAs(deviceId, "host").value(QStringLiteral("type")).toString(),
              "registered");

    ASSERT_EQ(::kill(static_cast<pid_t>(broker.process().processId()), SIGTERM), 0);

    ASSERT_TRUE(client.waitForClose());
    // Going away is WebSocket code 1001, which tells a client that the server is leaving and not
    // that the client did something wrong.
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(broker.waitForExit(), 0);
}

// Under systemd, standard error is the journal's stream, named in JOURNAL_STREAM; the journal
// stamps each line, so the broker's own timestamp goes. Any other stream keeps it.
TEST(BrokerProcessTest, LeavesTheTimestampToTheJournal) {
    // Matches a UTC time in ISO form, then a blank and the message. The anchor at the start
    // matters: the stamp must open the line.
    const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z listening on "));
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "journal" : "another stream");
        // The function runs in the child, where standard error is already the stream the broker
        // will write to. Only there can its device and inode numbers be read.
        BrokerProcess broker({"--listen", "127.0.0.1:0"}, [journal] {
            // Between fork and exec: no allocation.
            struct stat status {};
            ::fstat(STDERR_FILENO, &status);
            // Two 64-bit numbers take at most 20 digits each, so with the colon and the final zero
            // 42 bytes are enough.
            char stream[64];
            // JOURNAL_STREAM holds "device:inode". For the second case the inode is one too high,
            // so the variable is set but names another stream; the broker has to compare the
            // numbers and not just see that the variable exists.
            std::snprintf(stream, sizeof stream, "%llu:%llu",
                          static_cast<unsigned long long>(status.st_dev),
                          static_cast<unsigned long long>(status.st_ino + (journal ? 0 : 1)));
            ::setenv("JOURNAL_STREAM", stream, 1);
        });
        ASSERT_FALSE(broker.waitForUrl().isEmpty());
        ASSERT_EQ(::kill(static_cast<pid_t>(broker.process().processId()), SIGTERM), 0);
        EXPECT_EQ(broker.waitForExit(), 0);
        const QStringList lines = QString::fromUtf8(broker.errorOutput()).split(u'\n');
        // Looks for the line by its content, since other lines may come before it.
        const auto listening = std::find_if(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.contains(QStringLiteral("listening on ws://127.0.0.1:"));
        });
        ASSERT_NE(listening, lines.cend());
        if (journal) {
            EXPECT_TRUE(listening->startsWith(QStringLiteral("listening on ")))
                << listening->toStdString();
        } else {
            EXPECT_TRUE(stamped.match(*listening).hasMatch()) << listening->toStdString();
        }
    }
}

// The soft open-file limit of a running process, as /proc tells it; -1 when not found.
qint64 openFileLimitOf(qint64 processId) {
    // Files under /proc report a size of 0, so the whole text is read at once and then split, with
    // no reliance on the size or on reaching the end.
    QFile file(QStringLiteral("/proc/%1/limits").arg(processId));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Max open files")) {
            // The line "Max open files   1064   4096   files" shrinks to single blanks and splits
            // into Max, open, files, 1064, 4096, files. Index 3 is therefore the soft limit and
            // index 4 the hard one.
            return line.simplified().split(' ').value(3).toLongLong();
        }
    }
    return -1;
}

TEST(BrokerProcessTest, RaisesItsOpenFileLimitToTheConnectionCapOrSaysItCannot) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    // The first case needs a soft limit of 1064, and a process without privileges cannot go above
    // its hard limit.
    if (own.rlim_max < 2000) {
        GTEST_SKIP() << "the hard open-file limit is too low to raise the soft one";
    }
    struct Case {
        rlim_t hardLimit;
        qint64 softLimitAfter;
        bool warns;
    };
    // With a cap of 1000 connections the broker wants 1064 open files. Under the test's own hard
    // limit it gets them and says nothing; under a hard limit of 512 it goes up to 512 and warns.
    for (const Case& entry : {Case{own.rlim_max, 1064, false}, Case{512, 512, true}}) {
        SCOPED_TRACE(entry.hardLimit);
        BrokerProcess broker({"--listen", "127.0.0.1:0", "--max-connections", "1000"}, [entry] {
            // A soft limit of 256 is below both expected results, so reaching either of them shows
            // that the broker raised it. The limits are set in the child alone and carry over to
            // the broker through exec.
            const rlimit low{256, entry.hardLimit};
            ::setrlimit(RLIMIT_NOFILE, &low);
        });
        ASSERT_TRUE(broker.waitForUrl().isValid());
        // Must be read while the broker runs, as its entry in /proc goes with the process.
        EXPECT_EQ(openFileLimitOf(broker.process().processId()), entry.softLimitAfter);
        const QByteArray warning = "the open-file limit 512 is below the 1064";
        if (entry.warns) {
            EXPECT_TRUE(waitUntil([&] { return broker.errorOutput().contains(warning); }));
        } else {
            EXPECT_FALSE(broker.errorOutput().contains("open-file limit"));
        }
    }
}

// A self-signed certificate for 127.0.0.1, made by the openssl command.
struct SelfSignedCertificate {
    // Only works out the two paths; the files exist after generate has succeeded.
    explicit SelfSignedCertificate(const QTemporaryDir& dir)
        : certificate(dir.filePath("cert.pem")), key(dir.filePath("key.pem")) {}

    // Returns false when openssl fails. The key is left without a passphrase, since the broker has
    // nobody to ask for one, and the address is also given as an alternative name because clients
    // check an IP address against that entry.
    bool generate() const {
        return runProgram("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                      "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                                      "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1",
                                      "-addext", "subjectAltName=IP:127.0.0.1"})
                   .exitCode == 0;
    }

    QString certificate;
    QString key;
};

// A broker serving wss with a certificate made for the test.
class WssBrokerTest : public testing::Test {
  protected:
    // The certificate has to exist before the broker starts, because the broker refuses to start
    // without it. A failed assertion here keeps the test body from running with a null broker or
    // an empty URL.
    void SetUp() override {
        ASSERT_TRUE(tls.generate());
        broker = std::make_unique<BrokerProcess>(QStringList{
            "--listen", "127.0.0.1:0", "--tls-cert", tls.certificate, "--tls-key", tls.key});
        url = broker->waitForUrl();
        ASSERT_EQ(url.scheme(), "wss");
    }

    // The order of these members counts: tls takes its paths from dir, so dir comes first.
    // Destruction runs backwards, so the broker is gone before the directory with its certificate
    // is removed.
    QTemporaryDir dir;
    const SelfSignedCertificate tls{dir};
    std::unique_ptr<BrokerProcess> broker;
    QUrl url;
};

TEST_F(WssBrokerTest, ServesWssWithTheGivenCertificate) {
    // The default configuration does not know the self-signed certificate, so the handshake must
    // fail.
    TestClient untrusting(url);
    EXPECT_FALSE(untrusting.isOpen());

    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    // A self-signed certificate is its own issuer, so adding it as an authority is enough to make
    // the chain valid.
    trusting.setCaCertificates(QSslCertificate::fromPath(tls.certificate));
    TestClient client(url, trusting);
    ASSERT_TRUE(client.isOpen());
    EXPECT_EQ(client.registerAs(deviceId, "viewer").value(QStringLiteral("type")).toString(),
              "registered");
}

// The web viewer over HTTPS on the same port, its page allowed to reach wss:// of that host only.
TEST_F(WssBrokerTest, ServesTheWebViewerOverTls) {
    // A bare TLS socket shows the answer as it was sent, with status line, headers and page in one
    // buffer.
    QSslSocket socket;
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.setCaCertificates(QSslCertificate::fromPath(tls.certificate));
    socket.setSslConfiguration(trusting);
    QByteArray answer;
    QObject::connect(&socket, &QIODevice::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToHostEncrypted(url.host(), static_cast<quint16>(url.port()));
    ASSERT_TRUE(waitUntil([&] { return socket.isEncrypted(); }));
    const QByteArray host = url.host().toLatin1() + ':' + QByteArray::number(url.port());
    socket.write("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    // The end of the answer is recognised by the broker closing the connection, so the code does
    // not have to parse a length.
    waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.left(200).toStdString();
    EXPECT_TRUE(answer.contains("connect-src 'self' wss://" + host + ";"));
    EXPECT_TRUE(answer.contains("Request secure connection"));
}

// The program's own client never accepts a certificate the system does not trust.
TEST_F(WssBrokerTest, SignalingClientRefusesAnUntrustedCertificate) {
    // Both callbacks do nothing: the failure is expected from the awaited task itself.
    SignalingClient client([](QCborMap) -> QCoro::Task<void> { co_return; },
                           [](std::exception_ptr) {});
    try {
        norvu::test::runTask(client.zedezar("viewer", deviceId, url));
        ADD_FAILURE() << "registered over an untrusted certificate";
    } catch (const NetworkError& error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
    // A refused attempt must not leave the client believing it is registered.
    EXPECT_FALSE(client.isRegistered());
}

// A coturn server on loopback that accepts credentials made with `secret`; stopped when the
// test ends, however it ends.
class Coturn {
  public:
    // Writes the configuration and starts the server, but returns before it is ready: call
    // waitUntilListening before using it. A failed write is reported with EXPECT because the fatal
    // assertions return from the function, which a constructor does not allow.
    Coturn(const QTemporaryDir& dir, const QByteArray& secret) {
        port = freePort();
        const QString config = dir.filePath("turnserver.conf");
        // The shared secret makes coturn compute the expected password itself instead of looking
        // users up. The port is filled in first and the four texts in one call, so a percent sign
        // inside one of them is not taken for a placeholder.
        EXPECT_TRUE(
            writeFile(config, QStringLiteral("listening-port=%1\nlistening-ip=127.0.0.1\n"
                                             "relay-ip=127.0.0.1\nuse-auth-secret\n"
                                             "static-auth-secret=%2\nrealm=norvu.test\nno-cli\n"
                                             "no-tls\nno-dtls\nallow-loopback-peers\n"
                                             "log-file=%3\npidfile=%4\nuserdb=%5\nsimple-log\n"
                                             "no-stdout-log\n")
                                  .arg(port)
                                  .arg(QString::fromLatin1(secret), dir.filePath("turn.log"),
                                       dir.filePath("turn.pid"), dir.filePath("turndb"))
                                  .toUtf8()));
        _process.start("turnserver", {"-c", config});
    }
    Coturn(const Coturn&) = delete;
    Coturn& operator=(const Coturn&) = delete;
    // Asks the server to stop, gives it five seconds and then kills it. In the test the server is
    // declared after its directory, so it ends before its files are removed.
    ~Coturn() {
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished();
        }
    }

    // The client below speaks UDP, and coturn may open its TCP listener first: only an answer
    // to a STUN binding request (which needs no credentials) shows it ready.
    bool waitUntilListening() {
        QUdpSocket socket;
        // A STUN header is 20 bytes: the message type, a length of zero, the fixed cookie and a
        // transaction ID of 12 bytes, which may be anything here.
        const QByteArray request = QByteArray::fromHex("000100002112a442") + QByteArray(12, 'n');
        return waitUntil([&] {
            // Sent again on each pass, because a datagram that arrives before the port is open is
            // lost.
            socket.writeDatagram(request, QHostAddress::LocalHost, port);
            return socket.waitForReadyRead(200);
        });
    }

    quint16 port = 0;

  private:
    // Free for UDP as well as TCP right now: other tests' media sockets take UDP ports from the
    // same range.
    static quint16 freePort() {
        // TCP picks a number and UDP then tries the same one while the TCP socket still holds it;
        // if UDP finds it taken, the loop starts over. Both sockets close on return, so the port
        // is free at that moment but not reserved.
        for (;;) {
            QTcpServer tcp;
            tcp.listen(QHostAddress::LocalHost, 0);
            QUdpSocket udp;
            if (udp.bind(QHostAddress::LocalHost, tcp.serverPort())) {
                return tcp.serverPort();
            }
        }
    }

    QProcess _process;
};

TEST(BrokerProcessTest, IssuesTurnCredentialsThatCoturnAccepts) {
    const QString uclient = QStandardPaths::findExecutable("turnutils_uclient");
    if (QStandardPaths::findExecutable("turnserver").isEmpty() || uclient.isEmpty()) {
        GTEST_SKIP() << "coturn is not installed";
    }
    QTemporaryDir dir;
    // A fresh secret for each run: coturn can accept the credentials only if the broker used this
    // very one.
    const QByteArray secret = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    // The file ends with a line break while coturn gets the bare secret, so matching credentials
    // also show that the broker strips the line end.
    ASSERT_TRUE(writeFile(dir.filePath("secret"), secret + "\n"));
    Coturn coturn(dir, secret);
    ASSERT_TRUE(coturn.waitUntilListening());
    const QString turnUrl = QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(coturn.port);
    BrokerProcess broker({"--listen", "127.0.0.1:0", "--turn-urls", turnUrl, "--turn-secret-file",
                          dir.filePath("secret"), "--turn-ttl", "600"});
    const QUrl url = broker.waitForUrl();
    ASSERT_TRUE(url.isValid());
    TestClient client(url);

    const QCborMap registered = client.registerAs(deviceId, "viewer");
    EXPECT_TRUE(registered.value(QStringLiteral("turnRestEnabled")).isTrue());
    EXPECT_EQ(registered.value(QStringLiteral("iceTtlSeconds")).toInteger(), 600);
    const QCborMap server = registered.value(QStringLiteral("iceServers")).toArray().at(0).toMap();
    EXPECT_EQ(server.value(QStringLiteral("urls")).toArray(), QCborArray{turnUrl});
    const QString username = server.value(QStringLiteral("username")).toString();
    const QString credential = server.value(QStringLiteral("credential")).toString();
    // The user name is the expiry time and the device ID joined by a colon. Coturn reads the time
    // from it, so it has to agree with iceExpiresAt.
    EXPECT_EQ(username, QStringLiteral("%1:%2")
                            .arg(registered.value(QStringLiteral("iceExpiresAt")).toInteger())
                            .arg(deviceId));

    const QString port = QString::number(coturn.port);
    // Runs coturn's own client with the issued user name and the given password. Its exit code
    // tells whether the server let it in.
    const auto allocate = [&](const QString& password) {
        return runProgram(uclient, {"-u", username, "-w", password, "-p", port, "-y", "-n", "1",
                                    "-m", "1", "127.0.0.1"});
    };
    const auto accepted = allocate(credential);
    EXPECT_EQ(accepted.exitCode, 0) << accepted.out.toStdString() << accepted.err.toStdString();
    // The same user name with a wrong password has to fail; otherwise the success above could come
    // from a server that accepts everybody.
    EXPECT_NE(allocate(QStringLiteral("d3JvbmcgY3JlZGVudGlhbCE=")).exitCode, 0);
}

}  // namespace
}  // namespace norvu::broker
