// The machines themselves: each is a device of its own, keeps its keyring across commands, and
// the two networks connect the machines as they claim to.
#include "machines.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvu::e2e {
namespace {

TEST(MachinesTest, EachMachineIsADeviceOfItsOwnAndStaysOne) {
    Machines machines(Network::direct);
    ASSERT_FALSE(machines.directory().isEmpty()) << machines.failure().toStdString();
    const std::optional<Device> host = deviceOf(machines, "host");
    const std::optional<Device> viewer = deviceOf(machines, "viewer");
    ASSERT_TRUE(host && viewer);
    EXPECT_NE(host->id, viewer->id);
    // A later command in the same machine finds the same keyring.
    const std::optional<Device> hostAgain = deviceOf(machines, "host");
    ASSERT_TRUE(hostAgain);
    EXPECT_EQ(hostAgain->id, host->id);
    EXPECT_EQ(hostAgain->password, host->password);
    EXPECT_NE(host->password, viewer->password);
}

TEST(MachinesTest, TheHostRegistersWithTheBrokerInTheMiddle) {
    Machines machines(Network::direct);
    ASSERT_FALSE(machines.directory().isEmpty()) << machines.failure().toStdString();
    const auto broker =
        machines.start("network", {NORVU_BROKER_PATH, "--listen", serviceAddress + ":8787"});
    ASSERT_TRUE(broker->waitForLine("^listening ")) << broker->transcript().toStdString();
    const auto host = machines.start("host", {NORVU_CLI_PATH, "host", "--brokers", brokerUrl});
    EXPECT_TRUE(host->waitForLine(notification("available", "ok", "Ready for secure connections")))
        << host->transcript().toStdString();
    host->terminate();
    EXPECT_EQ(host->waitForExit(), 0) << host->transcript().toStdString();
}

// Whether the host machine reaches a broker in the viewer machine, and the one in the middle.
TEST(MachinesTest, OnlyTheDirectNetworkJoinsHostAndViewer) {
    for (const Network network : {Network::direct, Network::relayed}) {
        SCOPED_TRACE(network == Network::direct ? "direct" : "relayed");
        Machines machines(network);
        ASSERT_FALSE(machines.directory().isEmpty()) << machines.failure().toStdString();
        const auto middle =
            machines.start("network", {NORVU_BROKER_PATH, "--listen", serviceAddress + ":8787"});
        const auto inViewer =
            machines.start("viewer", {NORVU_BROKER_PATH, "--listen", "10.77.2.2:8787"});
        ASSERT_TRUE(middle->waitForLine("^listening ")) << middle->transcript().toStdString();
        ASSERT_TRUE(inViewer->waitForLine("^listening ")) << inViewer->transcript().toStdString();

        // The probe stays registered until it is stopped; a broker out of reach ends it.
        const auto reaches = [&](const QString& url) {
            const auto probe =
                machines.start("host", {NORVU_CLI_PATH, "probe-broker", url, "--mode", "host",
                                        "--device-id", "NC-26TMP-XWF5B-AB2"});
            return probe->waitForLine("^registered in ").has_value();
        };
        EXPECT_TRUE(reaches(brokerUrl));
        EXPECT_EQ(reaches("ws://10.77.2.2:8787/ws"), network == Network::direct);
    }
}

// What a relayed session needs: from either machine, two relay allocations at the middle's
// address that carry traffic to each other.
TEST(MachinesTest, TheRelayInTheMiddleCarriesTrafficForEitherMachine) {
    Machines machines(Network::relayed);
    ASSERT_FALSE(machines.directory().isEmpty()) << machines.failure().toStdString();
    QTemporaryDir dir;
    TurnRelay relay(dir.path());
    ASSERT_TRUE(relay.start(machines)) << relay.transcript().toStdString();
    const auto [username, password] = relay.credentials();
    for (const QString machine : {"host", "viewer"}) {
        const Machines::Result result =
            machines.run(machine, {"turnutils_uclient", "-u", username, "-w", password, "-y", "-n",
                                   "5", "-m", "1", serviceAddress});
        const QString report = result.out + result.err;
        EXPECT_EQ(result.exitCode, 0) << report.toStdString();
        EXPECT_TRUE(report.contains("Total lost packets 0 (")) << report.toStdString();
    }
}

}  // namespace
}  // namespace norvu::e2e
