// The Windows program under Wine in the host machine, in sessions with the Linux program in the
// viewer machine: a Linux viewer sees the Wine desktop unattended and view-only, and is stopped by
// the Wine host's user; a Wine host leaves a hung broker; a viewer window under Wine steers a Linux
// device, and what the Windows program keeps in its credential store outlives its processes.
// Skipped where the Windows build is missing.
#include "host_screen.h"
#include "remote_device.h"
#include "session_fixture.h"
#include "support/event_loop.h"
#include "support/test_helpers.h"
#include "views/theme_colors.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace norvu::e2e {
namespace {

const QString windowsBuild = QStringLiteral(NORVU_WINDOWS_BUILD_DIR);
const QString windowsProgram = windowsBuild + QStringLiteral("/bin/norvu_zedezar.exe");
const QString windowsCli = windowsBuild + QStringLiteral("/bin/norvu_cli.exe");
// Where with_wine.sh keeps the build's Wine prefix, and the lock it makes it under.
const QString sharedPrefix = windowsBuild + QStringLiteral("/wineprefix");
const QString prefixLock = windowsBuild + QStringLiteral("/wineprefix.lock");
const QString hostAddressBrokerUrl = QStringLiteral("ws://10.77.1.2:8787/ws");
const QString deviceId = QStringLiteral("NC-TESTP-EERAA-AA2");

// A Windows program under Wine in the build's prefix, with the environment's variables. Wine reads
// arguments and names in the locale's character set, so the locale is fixed.
QStringList wine(const QStringList& command, const QStringList& environment = {}) {
    return QStringList{QStringLiteral("env"), QStringLiteral("LC_ALL=C.UTF-8"),
                       QStringLiteral("WINEPREFIX=") + sharedPrefix} +
           environment + QStringList{QStringLiteral(NORVU_WITH_WINE_SCRIPT)} + command;
}

// The bounds of each patch of the colour (pixels joined across and down) at least the size: the
// way to find a button in a window whose controls nothing outside Wine can read.
std::vector<QRect> patchesOf(const QImage& image, QColor colour, QSize atLeast) {
    const QImage picture = image.convertToFormat(QImage::Format_RGB32);
    const int width = picture.width();
    const int height = picture.height();
    const auto matches = [&](int x, int y) {
        const QRgb pixel = reinterpret_cast<const QRgb*>(picture.constScanLine(y))[x];
        return std::abs(qRed(pixel) - colour.red()) <= 12 &&
               std::abs(qGreen(pixel) - colour.green()) <= 12 &&
               std::abs(qBlue(pixel) - colour.blue()) <= 12;
    };
    std::vector<bool> seen(static_cast<size_t>(width) * height);
    std::vector<QRect> patches;
    std::vector<QPoint> pending;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (seen[y * width + x] || !matches(x, y)) {
                continue;
            }
            QRect bounds(x, y, 1, 1);
            seen[y * width + x] = true;
            pending.push_back({x, y});
            while (!pending.empty()) {
                const QPoint point = pending.back();
                pending.pop_back();
                bounds |= QRect(point, QSize(1, 1));
                for (const QPoint next : {point + QPoint(1, 0), point - QPoint(1, 0),
                                          point + QPoint(0, 1), point - QPoint(0, 1)}) {
                    if (next.x() >= 0 && next.x() < width && next.y() >= 0 && next.y() < height &&
                        !seen[next.y() * width + next.x()] && matches(next.x(), next.y())) {
                        seen[next.y() * width + next.x()] = true;
                        pending.push_back(next);
                    }
                }
            }
            if (bounds.width() >= atLeast.width() && bounds.height() >= atLeast.height()) {
                patches.push_back(bounds);
            }
        }
    }
    return patches;
}

class WineSessionTest : public SessionTest {
  protected:
    void SetUp() override {
        if (!QFileInfo::exists(windowsProgram) || !QFileInfo::exists(windowsCli)) {
            GTEST_SKIP() << "the Windows build is missing (" << windowsBuild.toStdString()
                         << "/bin); scripts/build.sh windows builds it";
        }
        viewerBrokerUrl = hostAddressBrokerUrl;
    }

    void TearDown() override {
        if (ownPrefix) {
            // The prefix's server ends every Windows process of it, before their machine goes.
            machines->run("host", {"env", "WINEPREFIX=" + sharedPrefix, "wineserver", "-k"});
        }
    }

    // The machines, the host machine with a Wine prefix of its own and, with a desktop, a window
    // manager (Wine maps no window without one, as Windows always has one) and the broker at the
    // address that the Windows program's built-in list names. Call through
    // ASSERT_NO_FATAL_FAILURE.
    void bringUpWine(bool desktop) {
        ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, desktop));
        ASSERT_NO_FATAL_FAILURE(useOwnPrefix());
        if (!desktop) {
            return;
        }
        screen = std::make_unique<HostScreen>(*machines);
        windowManager = machines->start("host", {"openbox"});
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return machines->run("host", {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                    .out.contains("window id");
            },
            lineLimit))
            << windowManager->transcript().toStdString() << machines->screenLog().toStdString();
        broker = machines->start("host", {NORVU_BROKER_PATH, "--listen", "0.0.0.0:8787"});
        ASSERT_TRUE(broker->waitForLine("^listening ")) << transcripts();
    }

    // The program keeps its settings in the prefix: the host machine sees the build's prefix
    // through an overlay of its own, so what a test stores goes with its machines and a test
    // meets no other Wine server.
    void useOwnPrefix() {
        if (!QFileInfo::exists(sharedPrefix + "/system.reg")) {
            // The first use makes the prefix, once for every later test; its registry is all
            // written once its server has ended.
            const auto first =
                machines->start("host", wine({windowsCli, "normalize-device-id", deviceId}));
            ASSERT_TRUE(first->waitForExit(std::chrono::minutes(3)))
                << first->transcript().toStdString();
            machines->run("host", {"env", "WINEPREFIX=" + sharedPrefix, "wineserver", "-w"});
        }
        const QString layers = machines->directory() + "/wineprefix";
        ASSERT_TRUE(QDir().mkpath(layers + "/upper") && QDir().mkpath(layers + "/work"));
        const Machines::Result mounted =
            machines->run("host", {"flock", prefixLock, "mount", "-t", "overlay", "overlay", "-o",
                                   QStringLiteral("lowerdir=%1,upperdir=%2/upper,workdir=%2/work")
                                       .arg(sharedPrefix, layers),
                                   sharedPrefix});
        ASSERT_EQ(mounted.exitCode, 0) << mounted.err.toStdString();
        ownPrefix = true;
    }

    // Runs a Windows program to its end in the host machine; its output with plain line ends.
    Machines::Result runWindows(const QStringList& command, const QByteArray& input = {}) {
        Machines::Result result = machines->run("host", wine(command), input);
        result.out.remove('\r');
        result.err.remove('\r');
        return result;
    }

    // This device as the Windows program knows it.
    std::optional<Device> windowsDevice() {
        const Machines::Result result = runWindows({windowsCli, "identity", "--show-password"});
        const QRegularExpressionMatch match =
            QRegularExpression(
                "^Device ID: (\\S+)\nID source: windows-machine-guid\nPassword: (\\S+)\n$")
                .match(result.out);
        if (result.exitCode != 0 || !match.hasMatch()) {
            ADD_FAILURE() << result.out.toStdString() << result.err.toStdString();
            return std::nullopt;
        }
        return Device{match.captured(1), match.captured(2)};
    }

    bool registeredAsHost(const QString& id) {
        return test::waitUntil(
            [&] { return broker->errors().contains(": registered " + id + " as host\n"); },
            lineLimit);
    }

    // The top-level window whose title matches, of the Windows program (nothing else in the host
    // machine has a title); waits for it.
    std::optional<QString> wineWindow(const QString& titlePattern) {
        std::optional<QString> found;
        test::waitUntil(
            [&] {
                const QString windows =
                    machines->run("host", {"xdotool", "search", "--name", titlePattern}).out;
                if (!windows.trimmed().isEmpty()) {
                    found = windows.section('\n', 0, 0);
                }
                return found.has_value();
            },
            lineLimit);
        return found;
    }

    bool titleBecomes(const QString& window, const QString& title) {
        return test::waitUntil(
            [&] {
                return screen->property(window, "_NET_WM_NAME") ==
                       "_NET_WM_NAME(UTF8_STRING) = \"" + title + "\"";
            },
            lineLimit);
    }

    // The patches of the colour at least the size that show in the area, on the screen. The
    // pointer is moved out of the way first, so that no control shows its hover colour.
    std::vector<QRect> patchesIn(QRect area, QColor colour, QSize atLeast) {
        screen->xdotool({"mousemove", "0", "0"});
        const std::optional<QImage> grab = screen->grab(area);
        std::vector<QRect> patches =
            grab ? patchesOf(*grab, colour, atLeast) : std::vector<QRect>{};
        for (QRect& patch : patches) {
            patch.translate(area.topLeft());
        }
        return patches;
    }

    // The enabled primary buttons that show in the area.
    std::vector<QRect> primaryButtons(QRect area) {
        return patchesIn(area, colors::accent, QSize(100, 20));
    }

    bool clickAt(QPoint point) {
        return screen->xdotool(
            {"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
    }

    // The Windows program's main window, registered as the device: where it shows, and its
    // controls at rest, where the one primary button asks for a connection. Call through
    // ASSERT_NO_FATAL_FAILURE.
    void startMainWindowFor(const QString& id) {
        host = machines->start("host", wine({windowsProgram}));
        ASSERT_TRUE(registeredAsHost(id)) << transcripts();
        const std::optional<QString> mainWindow = wineWindow("^Norvu Zedezar$");
        mainArea = mainWindow ? screen->geometry(*mainWindow) : std::nullopt;
        ASSERT_TRUE(mainArea) << screen->report();
        ASSERT_TRUE(test::waitUntil(
            [&] {
                atRest = primaryButtons(*mainArea);
                return atRest.size() == 1;
            },
            lineLimit))
            << atRest.size() << " primary buttons";
    }

    // The user approves the viewer's request with the approval's start button: the primary
    // button where none was before the request (atRest). False when none came, or the viewer
    // ended first.
    bool approveInWindow() {
        std::optional<QPoint> start;
        test::waitUntil(
            [&] {
                for (const QRect& button : primaryButtons(*mainArea)) {
                    if (std::none_of(atRest.begin(), atRest.end(),
                                     [&](const QRect& old) { return button.intersects(old); })) {
                        start = button.center();
                    }
                }
                return start.has_value() || !viewer->running();
            },
            lineLimit);
        return start && clickAt(*start);
    }

    // The main window as it was before the request: the same primary buttons as atRest and, with
    // nothingRed, no red left of a session (the stop button).
    testing::AssertionResult backAtRest(bool nothingRed = false) {
        std::vector<QRect> after;
        const bool back = test::waitUntil(
            [&] {
                after = primaryButtons(*mainArea);
                return after == atRest &&
                       (!nothingRed || patchesIn(*mainArea, colors::error, QSize(100, 20)).empty());
            },
            lineLimit);
        return back ? testing::AssertionSuccess()
                    : testing::AssertionFailure() << after.size() << " primary buttons";
    }

    std::unique_ptr<HostScreen> screen;
    std::unique_ptr<MachineProcess> windowManager;
    // The main window's place, and its primary buttons with no request.
    std::optional<QRect> mainArea;
    std::vector<QRect> atRest;
    bool ownPrefix = false;
};

TEST_F(WineSessionTest, ALinuxViewerSeesTheWineDesktopUnattendedAndViewOnly) {
    ASSERT_NO_FATAL_FAILURE(bringUpWine(true));
    const QString unattendedPassword = QStringLiteral("unattended under Wine");
    const Machines::Result enabled =
        runWindows({windowsCli, "unattended", "enable"}, unattendedPassword.toUtf8() + "\n");
    ASSERT_EQ(enabled.exitCode, 0) << enabled.err.toStdString();
    const std::optional<Device> device = windowsDevice();
    ASSERT_TRUE(device);
    ASSERT_NO_FATAL_FAILURE(startMainWindowFor(device->id));

    startViewer(device->id, unattendedPassword, {"--stats"});
    // The user approves every session, an unattended one too.
    ASSERT_TRUE(approveInWindow()) << transcripts() << screen->report();

    ASSERT_TRUE(
        viewer->waitForLine(notification("viewing", "ok", "Encrypted screen session active")))
        << transcripts();
    // The Wine desktop, the host machine's whole screen, at half its size.
    EXPECT_TRUE(viewer->waitForLine("^video 960x540$")) << transcripts();
    EXPECT_TRUE(viewer->waitForLine("^stats frames=[1-9]\\d* fps=\\d+\\.\\d kbps=[1-9]\\d*$"))
        << transcripts();
    // The Windows host announces view-only access: seconds of pictures later the viewer has
    // never turned remote control on.
    EXPECT_TRUE(viewer->waitForLine("^stats frames=")) << transcripts();
    EXPECT_FALSE(viewer->printed("remote control")) << transcripts();

    // Another process, the program still running, reads the same identity from the credential
    // store: the password the first one stored, and the ID the viewer used.
    const std::optional<Device> again = windowsDevice();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, device->id);
    EXPECT_EQ(again->password, device->password);

    viewer->terminate();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
    // Ready for the next request: the connect button is back as it was.
    EXPECT_TRUE(backAtRest());
}

// The broker's web viewer, in Chromium in the viewer machine, sees the Windows program's desktop:
// the page speaks to the Windows host as the viewer windows do, and its "Disconnect" leaves the
// host ready again.
TEST_F(WineSessionTest, TheWebViewerSeesTheWineDesktop) {
    ASSERT_NO_FATAL_FAILURE(bringUpWine(true));
    const std::optional<Device> device = windowsDevice();
    ASSERT_TRUE(device);
    ASSERT_NO_FATAL_FAILURE(startMainWindowFor(device->id));

    viewer = machines->start("viewer", {NORVU_NODE_PATH, NORVU_WEB_DRIVER_PATH,
                                        "http://10.77.1.2:8787/", device->id, device->password});
    ASSERT_TRUE(approveInWindow()) << transcripts() << screen->report();
    // The Wine desktop, the host machine's whole screen, at half its size.
    EXPECT_TRUE(viewer->waitForLine("^viewing 960x540 ")) << transcripts();
    EXPECT_FALSE(viewer->printed("control")) << "the Windows host shares for viewing only";

    viewer->write("disconnect\n");
    EXPECT_TRUE(viewer->waitForLine("^card Session ended\\|")) << transcripts();
    EXPECT_TRUE(backAtRest());
    viewer->write("quit\n");
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
}

// The Windows program's user stops sharing with the red button beside the viewer's ID, the
// only one of its colour and size in the window: the viewer sees the end come from the host.
TEST_F(WineSessionTest, TheWineHostStopsSharingFromItsWindow) {
    ASSERT_NO_FATAL_FAILURE(bringUpWine(true));
    const std::optional<Device> device = windowsDevice();
    ASSERT_TRUE(device);
    ASSERT_NO_FATAL_FAILURE(startMainWindowFor(device->id));

    startViewer(device->id, device->password);
    ASSERT_TRUE(approveInWindow()) << transcripts() << screen->report();
    ASSERT_TRUE(
        viewer->waitForLine(notification("viewing", "ok", "Encrypted screen session active")))
        << transcripts();
    std::vector<QRect> stop;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            stop = patchesIn(*mainArea, colors::error, QSize(100, 20));
            return stop.size() == 1;
        },
        lineLimit))
        << stop.size() << " red buttons";
    ASSERT_TRUE(clickAt(stop.front().center())) << screen->report();

    EXPECT_TRUE(
        viewer->waitForLine(notification("available", "ok", "Ready for secure connections")))
        << transcripts();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
    EXPECT_TRUE(broker->errors().contains(" ended by " + device->id)) << transcripts();
    // Ready for the next request, with nothing left of the session on screen.
    EXPECT_TRUE(backAtRest(true));
}

// The Windows program's broker link on WinHTTP checks itself as the Linux one does: a broker
// that hangs is left for the standby.
TEST_F(WineSessionTest, AWineHostLeavesAHungBrokerForItsStandby) {
    ASSERT_NO_FATAL_FAILURE(bringUpWine(false));
    const auto standby = startStandbyBroker();
    broker = machines->start("network", {NORVU_BROKER_PATH, "--listen", serviceAddress + ":8787"});
    ASSERT_TRUE(broker->waitForLine("^listening ")) << transcripts();
    host = machines->start(
        "host", wine({windowsCli, "host", "--brokers", brokerUrl + "," + standbyBrokerUrl}));
    ASSERT_TRUE(host->waitForLine(notification("available", "ok", "Ready for secure connections"),
                                  std::chrono::minutes(2)))
        << transcripts();
    expectHostLeavesHungBroker(*standby, "a hung broker to registered on the standby, under Wine");
}

TEST_F(WineSessionTest, AViewerWindowUnderWineSteersALinuxDevice) {
    ASSERT_NO_FATAL_FAILURE(bringUpWine(true));
    auto device = std::make_unique<RemoteDevice>(*machines, deviceId, "pass " + deviceId,
                                                 hostAddressBrokerUrl);
    ASSERT_TRUE(device->waitForRegistration()) << device->transcript().toStdString();
    // Held still until the window has been seen establishing the session.
    device->pause();
    const auto window = machines->start(
        "host",
        wine({windowsProgram, "--norvu-viewer-window"},
             {"NORVU_ZEDEZAR_VIEWER_TARGET_ID=" + deviceId, "NORVU_ZEDEZAR_VIEWER_NAME=Phone",
              "NORVU_ZEDEZAR_VIEWER_BROKER_URL=ws://127.0.0.1:8787/ws",
              "NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL=0",
              "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD=" + device->password}));
    const QString title = "Norvu Zedezar — Phone (" + deviceId + ") • ";
    const std::optional<QString> viewerWindow = wineWindow("Phone \\(" + deviceId + "\\)");
    ASSERT_TRUE(viewerWindow) << window->transcript().toStdString();
    EXPECT_TRUE(titleBecomes(*viewerWindow, title + "Establishing encrypted session"))
        << screen->property(*viewerWindow, "_NET_WM_NAME").toStdString();
    device->resume();
    ASSERT_TRUE(device->waitForControlChannel()) << device->transcript().toStdString();
    EXPECT_TRUE(titleBecomes(*viewerWindow, title + "Encrypted interactive session"))
        << screen->property(*viewerWindow, "_NET_WM_NAME").toStdString();

    // The picture fills the window's content, as large as fits.
    const std::optional<QRect> area = screen->geometry(*viewerWindow);
    ASSERT_TRUE(area) << screen->report();
    std::optional<QImage> picture;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            picture = screen->grab(*area);
            return picture && showsColourBars(*picture, *area);
        },
        lineLimit))
        << (picture ? showsColourBars(*picture, *area).message() : screen->report());

    const QPoint point = onScreen(*area, 0.25, 0.4);
    ASSERT_TRUE(screen->xdotool(
        {"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"}))
        << screen->report();
    const std::optional<QCborMap> tap = device->nextCommand();
    ASSERT_TRUE(tap) << device->transcript().toStdString();
    EXPECT_EQ(test::text(*tap, "t"), "tap");
    EXPECT_NEAR(tap->value("x").toDouble(), 0.25, pixelOf(*area));
    EXPECT_NEAR(tap->value("y").toDouble(), 0.4, pixelOf(*area));

    // The device goes away, and the broker ends the session.
    device.reset();
    EXPECT_TRUE(titleBecomes(*viewerWindow, title + "Session ended"))
        << screen->property(*viewerWindow, "_NET_WM_NAME").toStdString();
}

TEST_F(WineSessionTest, AnAddressBookEntrySavedUnderWineIsListedByTheNextProcess) {
    ASSERT_NO_FATAL_FAILURE(bringUpWine(false));
    const Machines::Result saved =
        runWindows({windowsCli, "address-book", "save", deviceId, "Büro am Hafen"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    ASSERT_TRUE(saved.out.endsWith("\t" + deviceId + "\tBüro am Hafen\n"))
        << saved.out.toStdString();

    const Machines::Result listed = runWindows({windowsCli, "address-book", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, saved.out);
}

}  // namespace
}  // namespace norvu::e2e
