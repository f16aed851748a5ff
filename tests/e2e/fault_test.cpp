// Faults in the middle of a viewed session, on the two machines: the broker killed, the network
// between host and viewer cut, a host that vanished from its network without a word. Each side
// must end what it had, release it and be usable again at once.
#include "session_fixture.h"
#include "support/event_loop.h"

#include <QElapsedTimer>

#include <iostream>

namespace norvu::e2e {
namespace {

using namespace std::chrono_literals;

// A silent peer is given up well within the thirty seconds consent to send may last.
constexpr std::chrono::milliseconds silenceLimit = 30s;

class FaultTest : public SessionTest {
  protected:
    // Whether the middle forwards between host and viewer; the broker stays reachable either way.
    void forwardBetweenMachines(bool on) {
        const auto result = machines->run(
            "network", {"sysctl", "-qw", QStringLiteral("net.ipv4.ip_forward=%1").arg(on)});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }

    // What a released session would leave in a machine: the peer connection's UDP sockets and
    // the capture's connection to the screen.
    QString sessionLeftovers(const QString& machine) {
        return machines->run(machine, {"sh", "-c", "ss -Huan; ss -Hx | grep X11-unix"})
            .out.trimmed();
    }

    // Both sides back to ready with nothing of the session left. The sockets close as the peer
    // connection's pipeline is torn down, which may end a moment after the session did.
    void expectBothReadyAndReleased(std::chrono::milliseconds limit = lineLimit) {
        for (MachineProcess* side : {host.get(), viewer.get()}) {
            EXPECT_TRUE(side->waitForLine(
                notification("available", "ok", "Ready for secure connections"), limit))
                << transcripts();
        }
        for (const QString machine : {"host", "viewer"}) {
            EXPECT_TRUE(test::waitUntil([&] { return sessionLeftovers(machine).isEmpty(); }, 5s))
                << machine.toStdString() << ": " << sessionLeftovers(machine).toStdString();
        }
    }

    // Whether every packet between the host machine and the middle is dropped, without a word
    // to either side: a queue that holds nothing on each end of their link.
    void silenceHostLink(bool on) {
        for (const auto& [machine, device] :
             {std::pair{"host", "eth0"}, std::pair{"network", "to-host"}}) {
            const auto result = machines->run(
                machine,
                on ? QStringList{"tc", "qdisc", "add", "dev", device, "root", "pfifo", "limit", "0"}
                   : QStringList{"tc", "qdisc", "del", "dev", device, "root"});
            ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        }
    }

    // The host's connection to the broker as the host's kernel sees it: how much it sent that
    // the broker has not acknowledged, and how long ago it last sent anything.
    struct BrokerConnection {
        int unacknowledged = 0;
        int sinceLastSendMs = 0;
    };
    std::optional<BrokerConnection> hostBrokerConnection() {
        const QString shown = machines
                                  ->run("host", {"ss", "-Htin", "state", "established", "dst",
                                                 serviceAddress + ":8787"})
                                  .out;
        const QRegularExpressionMatch match =
            QRegularExpression("^\\S+\\s+(\\d+)\\s.*lastsnd:(\\d+)",
                               QRegularExpression::DotMatchesEverythingOption)
                .match(shown);
        if (!match.hasMatch()) {
            return std::nullopt;
        }
        return BrokerConnection{match.captured(1).toInt(), match.captured(2).toInt()};
    }

    // A figure for docs/testing.md, printed beside the test's result.
    static void report(const char* what, const QElapsedTimer& timer) {
        std::cout << what << ": " << timer.elapsed() << " ms" << std::endl;
    }

    // The viewer that stayed after its session ends cleanly, and a new one views.
    void expectANewSession() {
        viewer->terminate();
        EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
        ASSERT_VIEWING();
    }
};

TEST_F(FaultTest, AKilledBrokerEndsTheSessionAndBothSidesGoOnWithTheStandby) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
    const auto standby = startStandbyBroker();
    hostBrokerUrls = viewerBrokerUrl = brokerUrl + "," + standbyBrokerUrl;
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    ASSERT_VIEWING(QStringList{"--stay"});

    broker->kill();
    for (MachineProcess* side : {host.get(), viewer.get()}) {
        EXPECT_TRUE(side->waitForLine(notification("offline", "\\w+", "Broker .*")))
            << transcripts();
    }
    // The first broker is gone, so being ready means being registered with the standby.
    ASSERT_NO_FATAL_FAILURE(expectBothReadyAndReleased());
    ASSERT_NO_FATAL_FAILURE(expectANewSession());
}

TEST_F(FaultTest, ACutBetweenTheMachinesFailsTheSessionOnBothSidesUntilTheyMeetAgain) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    ASSERT_VIEWING(QStringList{"--stay"});

    ASSERT_NO_FATAL_FAILURE(forwardBetweenMachines(false));
    QElapsedTimer cut;
    cut.start();
    ASSERT_NO_FATAL_FAILURE(expectBothReadyAndReleased(silenceLimit));
    report("the cut to both sides ready", cut);
    ASSERT_NO_FATAL_FAILURE(forwardBetweenMachines(true));
    ASSERT_NO_FATAL_FAILURE(expectANewSession());
}

// The host's link goes down and comes back with another address, as when a computer moves to
// another network: its old broker connection hears nothing more, not even a reset.
TEST_F(FaultTest, AHostBackFromLosingItsNetworkSilentlyIsRegisteredAtOnce) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    ASSERT_EQ(machines->run("host", {"ip", "link", "set", "eth0", "down"}).exitCode, 0);
    host->kill();
    const auto moved =
        machines->run("host", {"sh", "-c",
                               "ip addr flush dev eth0 && ip addr add 10.77.1.3/24 dev eth0 && "
                               "ip link set eth0 up && ip route add 10.77.0.0/16 via 10.77.1.1"});
    ASSERT_EQ(moved.exitCode, 0) << moved.err.toStdString();

    host = machines->start("host", {NORVU_CLI_PATH, "host", "--brokers", hostBrokerUrls});
    // Registered on its first attempt, not refused while the broker waits for the old one.
    const auto registered = host->waitForLine(notification("(available|offline|error)", "\\w+"));
    ASSERT_TRUE(registered && registered->contains("\tavailable\tok\tReady for secure connections"))
        << transcripts();
    EXPECT_TRUE(broker->errors().contains("held while")) << transcripts();
    ASSERT_VIEWING();
}

// A broker whose process hangs keeps its connections open in its kernel and answers nothing:
// the host must notice by itself and go on with the standby.
TEST_F(FaultTest, AHostLeavesAHungBrokerForItsStandby) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, false));
    const auto standby = startStandbyBroker();
    hostBrokerUrls = brokerUrl + "," + standbyBrokerUrl;
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    expectHostLeavesHungBroker(*standby, "a hung broker to registered on the standby");
}

// The network gone without a word for longer than the broker waits (as when a laptop sleeps),
// then back: the broker has dropped the host, and its kernel has given up telling it so. The host
// must find out by itself and register again.
TEST_F(FaultTest, AHostWhoseLinkWasSilentlyGoneRegistersAgainWhenItIsBack) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, false));
    // The broker's kernel retries its goodbye once only, so none is left when the link returns.
    ASSERT_EQ(machines->run("network", {"sysctl", "-qw", "net.ipv4.tcp_orphan_retries=1"}).exitCode,
              0);
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker({"--ping-interval-ms", "1000"}));

    ASSERT_NO_FATAL_FAILURE(silenceHostLink(true));
    ASSERT_TRUE(test::waitUntil(
        [&] { return broker->errors().contains("no answer to ping, dropping it"); }, 10s))
        << transcripts();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return machines->run("network", {"ss", "-Htn", "dst", "10.77.1.2"}).out.isEmpty();
        },
        20s));
    ASSERT_NO_FATAL_FAILURE(silenceHostLink(false));
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(
        host->waitForLine(notification("available", "ok", "Ready for secure connections"), 25s))
        << transcripts();
    report("the network back to registered again", back);
}

// A link that stalls for less than the check allows (a busy radio link, a switch that
// hiccups) costs nothing: the check's question, sent into the stall, is answered once it passes,
// the host stays registered all along, and the session it shares goes on.
TEST_F(FaultTest, AStallShorterThanTheCheckLosesNeitherTheLinkNorTheSession) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
    // Only the host's own check talks on its link while the session runs.
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker({"--ping-interval-ms", "60000"}));
    ASSERT_VIEWING();

    // The link stalls a moment before the host's next check, so that the check falls into it.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto connection = hostBrokerConnection();
            return connection && connection->sinceLastSendMs >= 9500;
        },
        30s))
        << transcripts();
    ASSERT_NO_FATAL_FAILURE(silenceHostLink(true));
    QElapsedTimer stall;
    stall.start();
    const bool asked = test::waitUntil(
        [&] {
            const auto connection = hostBrokerConnection();
            return connection && connection->unacknowledged > 0;
        },
        3s);
    test::waitUntil([] { return false; }, 1500ms);
    ASSERT_NO_FATAL_FAILURE(silenceHostLink(false));
    report("the stall", stall);
    ASSERT_TRUE(asked) << "the host sent no check into the stall\n" << transcripts();

    // Well past the time the check gives an answer, and past the peers' own silence limit, the
    // question has been answered, nothing was lost, and the pictures still come.
    test::waitUntil([] { return false; }, 13s);
    const auto connection = hostBrokerConnection();
    ASSERT_TRUE(connection) << transcripts();
    EXPECT_EQ(connection->unacknowledged, 0);
    EXPECT_FALSE(host->printed("\toffline\t")) << transcripts();
    EXPECT_FALSE(viewer->printed("\toffline\t")) << transcripts();
    const QStringList stats = viewer->output().split('\n').filter(QRegularExpression("^stats "));
    ASSERT_FALSE(stats.isEmpty()) << transcripts();
    EXPECT_TRUE(QRegularExpression("^stats frames=\\d+ fps=[1-9]").match(stats.last()).hasMatch())
        << transcripts();
    // It would have ended with its session.
    EXPECT_TRUE(viewer->running()) << transcripts();
}

}  // namespace
}  // namespace norvu::e2e
