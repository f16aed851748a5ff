// The web viewer that the broker serves, in Debian's Chromium in the viewer machine (driven by
// tests/e2e/web/drive_viewer.mjs), against the Linux program's host and a remote device that
// accepts control. What the page shows is read back line by line.
#include "remote_device.h"
#include "session_fixture.h"

#include <QProcessEnvironment>

namespace norvu::e2e {
namespace {

const QString pageUrl = QStringLiteral("http://10.77.0.1:8787/");
// What the host machine's screen is filled with.
const QColor screenColour(0x40, 0xa0, 0x60);
const QString sessionEnded =
    QStringLiteral("^card Session ended\\|The remote session has disconnected\\.$");

class WebViewerTest : public SessionTest {
  protected:
    // The page in a browser of the viewer machine, asked to reach the device.
    std::unique_ptr<MachineProcess> openPage(const QString& deviceId, const QString& password,
                                             const QStringList& options = {}) {
        return machines->start("viewer", QStringList{NORVU_NODE_PATH, NORVU_WEB_DRIVER_PATH,
                                                     pageUrl, deviceId, password} +
                                             options);
    }

    // Where the screenshots of the page go when NORVU_SCREENSHOT_DIR names a folder.
    static void screenshot(MachineProcess& page, const QString& name) {
        const QString folder =
            QProcessEnvironment::systemEnvironment().value("NORVU_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            page.write("screenshot " + (folder + "/" + name).toUtf8() + "\n");
            EXPECT_TRUE(page.waitForLine("^screenshot ")) << page.transcript().toStdString();
        }
    }

    std::string transcriptsWith(const MachineProcess& page) const {
        return transcripts() + page.transcript().toStdString();
    }
};

bool nearly(const QString& colour, QColor expected) {
    const QStringList parts = colour.split(',');
    return parts.size() == 3 && std::abs(parts[0].toInt() - expected.red()) <= 24 &&
           std::abs(parts[1].toInt() - expected.green()) <= 24 &&
           std::abs(parts[2].toInt() - expected.blue()) <= 24;
}

// The whole road: the host's screen reaches the page, and the host's user stops sharing with a
// line typed, which ends the page's session.
TEST_F(WebViewerTest, ShowsTheLinuxHostsScreenUntilTheHostStopsSharing) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
    // The screen's root window in one colour. The X server forgets it when its last client
    // leaves, so a client that only watches stays connected throughout.
    const auto keeper = machines->start("host", {"xprop", "-root", "-spy", "_NET_ACTIVE_WINDOW"});
    ASSERT_TRUE(keeper->waitForLine(".")) << keeper->transcript().toStdString();
    ASSERT_EQ(machines->run("host", {"xsetroot", "-solid", screenColour.name()}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    const auto page = openPage(hostId.toLower().remove('-'), hostPassword);
    ASSERT_TRUE(page->waitForLine("^card Zedezaring to " + hostId + "\\|"))
        << transcriptsWith(*page);
    // The page registers under an ID of its own.
    ASSERT_TRUE(host->waitForLine("^Approve request from NC-[A-Z2-9-]{15}\\? \\[y/N\\]$"))
        << transcriptsWith(*page);
    host->write("y\n");
    const auto viewing = page->waitForLine("^viewing \\d+x\\d+ ");
    ASSERT_TRUE(viewing) << transcriptsWith(*page);
    const QString colour = viewing->section(' ', 2);
    EXPECT_TRUE(nearly(colour, screenColour)) << colour.toStdString();
    EXPECT_FALSE(page->printed("control")) << "a Linux host shares for viewing only";
    screenshot(*page, "web-viewer-viewing.png");

    host->write("\n");
    EXPECT_TRUE(page->waitForLine(sessionEnded)) << transcriptsWith(*page);
    EXPECT_TRUE(host->waitForLine(notification("available", "ok", "Ready for secure connections")))
        << transcripts();
    screenshot(*page, "web-viewer-ended.png");
    page->write("quit\n");
    EXPECT_EQ(page->waitForExit(), 0) << transcriptsWith(*page);
}

// A wrong password shows the host's reason; over plain HTTP from another machine the page says
// it cannot work rather than failing later.
TEST_F(WebViewerTest, AWrongPasswordShowsTheHostsReason) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, false));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    const auto page = openPage(hostId, hostPassword + "x");
    EXPECT_TRUE(page->waitForLine("^card Zedezarion failed\\|Incorrect password\\.$"))
        << transcriptsWith(*page);
    screenshot(*page, "web-viewer-failed.png");
    page->write("quit\n");
    EXPECT_EQ(page->waitForExit(), 0) << transcriptsWith(*page);

    const auto insecure = openPage(hostId, hostPassword, {"--insecure"});
    EXPECT_TRUE(
        insecure->waitForLine("^notice This page was opened over plain HTTP from another "
                              "computer.* \\[button disabled\\]$"))
        << insecure->transcript().toStdString();
}

// A click on the picture arrives at a device that accepts control as a tap at that position;
// "Disconnect" ends the session.
TEST_F(WebViewerTest, AClickArrivesAtTheDeviceAsATap) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, false));
    broker = machines->start("network", {NORVU_BROKER_PATH, "--listen", serviceAddress + ":8787"});
    ASSERT_TRUE(broker->waitForLine("^listening ")) << transcripts();
    RemoteDevice device(*machines, "NC-TESTP-EERAA-AA2", "pass phone", brokerUrl);
    ASSERT_TRUE(device.waitForRegistration()) << device.transcript().toStdString();

    const auto page = openPage(device.id, device.password, {"--size", "1000x1000"});
    ASSERT_TRUE(page->waitForLine("^viewing 640x360 ")) << transcriptsWith(*page);
    ASSERT_TRUE(page->waitForLine("^control$")) << transcriptsWith(*page);
    page->write("tap 0.25 0.4\n");
    const std::optional<QCborMap> command = device.nextCommand();
    ASSERT_TRUE(command) << device.transcript().toStdString() << transcriptsWith(*page);
    EXPECT_EQ(command->value(QStringLiteral("t")).toString(), "tap");
    // One CSS pixel of a 640x360 picture drawn 1000 wide.
    EXPECT_NEAR(command->value(QStringLiteral("x")).toDouble(), 0.25, 0.002);
    EXPECT_NEAR(command->value(QStringLiteral("y")).toDouble(), 0.4, 0.003);

    page->write("disconnect\n");
    EXPECT_TRUE(page->waitForLine(sessionEnded)) << transcriptsWith(*page);
    page->write("quit\n");
    EXPECT_EQ(page->waitForExit(), 0) << transcriptsWith(*page);
}

}  // namespace
}  // namespace norvu::e2e
