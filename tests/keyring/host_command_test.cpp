// norvu_cli host as a process over the private keyring, against a broker program, with a viewer
// of this test's own asking it for a session.
#include "broker/broker_controller_fixture.h"
#include "keyring/private_keyring.h"

#include <QRegularExpression>

#include <csignal>

namespace norvu {
namespace {

using test::waitUntil;

// A running command whose output lines the test reads as they come.
class CliProcess {
  public:
    explicit CliProcess(const QStringList& arguments) {
        // Connected before the start, so no output can arrive unheard. The text only grows, and a
        // read may end in the middle of a line.
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] {
            _output += QString::fromUtf8(_process.readAllStandardOutput());
        });
        _process.start(QStringLiteral(NORVU_CLI_PATH), arguments);
    }
    ~CliProcess() {
        // The wait reaps the killed process while both members still exist, since the handler
        // above may run during it and append to the output.
        _process.kill();
        _process.waitForFinished();
    }

    // Statuses of the host's lines ("elapsed, stage, ok or error, status", split by tabs) and
    // the lines that are no status.
    QStringList statuses() const {
        // Worked out afresh from all output so far, so an entry stays once it has appeared. A line
        // "a, b, c, d" with tabs for the commas gives "d"; a question without tabs is one field
        // and is kept whole. A last line without its newline counts too.
        QStringList found;
        for (const QString& line : _output.split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split('\t');
            found.append(fields.size() == 4 ? fields[3] : line);
        }
        return found;
    }
    bool waitForStatus(const QString& status) {
        // Matches a whole entry, not a part of one, and is true at once if the status was printed
        // at any earlier time.
        return waitUntil([&] { return statuses().contains(status); });
    }
    void write(const QByteArray& input) { _process.write(input); }
    // Unlike the kill in the destructor, this signal can be handled, so the command can end by
    // itself with an exit code of its own.
    void terminate() { ::kill(static_cast<pid_t>(_process.processId()), SIGTERM); }
    bool waitForExit() {
        return waitUntil([&] { return _process.state() == QProcess::NotRunning; });
    }
    // Meaningful only once waitForExit has returned true.
    int exitCode() const { return _process.exitCode(); }

  private:
    QProcess _process;
    QString _output;
};

class HostCommandTest : public test::BrokerControllerFixture {
  protected:
    void SetUp() override { test::expectPrivateKeyring(); }
};

TEST_F(HostCommandTest, RegistersAsksTheUserRecoversTheBrokerAndStopsOnATerminationSignal) {
    const test::ProgramResult identity = test::runCli({"identity", "--show-password"});
    ASSERT_EQ(identity.exitCode, 0) << identity.err.toStdString();
    // The dot also matches newlines here, so any lines between the ID and the password are
    // skipped. Capture 1 is the ID, capture 2 the password.
    const auto fields = QRegularExpression("^Device ID: (\\S+)\\n.*\\nPassword: (\\S+)$",
                                           QRegularExpression::DotMatchesEverythingOption)
                            .match(identity.out.trimmed());
    ASSERT_TRUE(fields.hasMatch()) << identity.out.toStdString();
    test::Broker broker;
    // The refusing endpoint comes first, so the host has to move on to the second one to get
    // ready.
    CliProcess host({"host", "--brokers", test::refusingEndpoint() + "," + broker.url});
    ASSERT_TRUE(host.waitForStatus("Ready for secure connections"))
        << host.statuses().join('\n').toStdString();
    EXPECT_EQ(host.statuses().mid(0, 3),
              (QStringList{"Zedezaring to broker…", "Trying standby broker…",
                           "Ready for secure connections"}));

    const auto viewer = start({broker.url}, Clock::system(), true, "viewer-1");
    ASSERT_TRUE(waitUntil([&] { return isReady(*viewer); }));
    viewer->requestZedezarion(fields.captured(1), fields.captured(2));
    const QString question = "Approve request from " + viewer->identity()->deviceId() + "? [y/N]";
    ASSERT_TRUE(host.waitForStatus(question)) << host.statuses().join('\n').toStdString();
    host.write("n\n");
    ASSERT_TRUE(waitUntil([&] { return viewer->statusIsError(); }));
    EXPECT_EQ(viewer->status(), "The device owner declined the connection.");

    // Lost and found again by itself once the broker is back.
    const QUrl url(broker.url);
    // The host knows only this address, so the port taken from it is used again for the restarted
    // broker.
    broker.process.process().kill();
    ASSERT_TRUE(waitUntil([&] {
        return host.statuses().contains("Broker disconnected") ||
               !host.statuses().filter("Broker connection failed: ").isEmpty();
    }));
    // The first ready line is still in the output, so waitForStatus would succeed without any
    // recovery. With one such line counted here, the wait below needs a second.
    const auto readyLines = host.statuses().count("Ready for secure connections");
    broker::test::BrokerProcess restarted(
        {"--listen", QStringLiteral("127.0.0.1:%1").arg(url.port())});
    ASSERT_TRUE(restarted.waitForUrl().isValid());
    ASSERT_TRUE(waitUntil([&] {
        return host.statuses().count("Ready for secure connections") > readyLines;
    })) << host.statuses().join('\n').toStdString();

    host.terminate();
    ASSERT_TRUE(host.waitForExit());
    EXPECT_EQ(host.exitCode(), 0);
}

}  // namespace
}  // namespace norvu
