// The program's windows on the host machine's X server as other programs see them, read with
// xprop and xwininfo from outside: one main window, a second main start handing over to the live
// viewer window activated last, minimised viewers withdrawn, and never a window of another
// program. Each test runs with an EWMH window manager (openbox) and without one.
#include "host_screen.h"
#include "remote_device.h"
#include "session_fixture.h"
#include "support/event_loop.h"

namespace norvu::e2e {
namespace {

const QString hostAddressBrokerUrl = QStringLiteral("ws://10.77.1.2:8787/ws");
const QString roleProperty = QStringLiteral("NorvuZedezar.WindowRole.09C7A15E");
const QString activationProperty = QStringLiteral("NorvuZedezar.Activation.09C7A15E");
const QString stateProperty = QStringLiteral("NorvuZedezar.ViewerState.09C7A15E");

class WindowHostTest : public SessionTest, public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
        screen = std::make_unique<HostScreen>(*machines);
        if (withWindowManager()) {
            windowManager = machines->start("host", {"openbox"});
            ASSERT_TRUE(test::waitUntil(
                [&] { return root("_NET_SUPPORTING_WM_CHECK").contains("window id"); }, lineLimit))
                << windowManager->transcript().toStdString();
        }
        broker = machines->start("host", {NORVU_BROKER_PATH, "--listen", "0.0.0.0:8787"});
        ASSERT_TRUE(broker->waitForLine("^listening ")) << transcripts();
    }

    bool withWindowManager() const { return GetParam(); }

    std::unique_ptr<RemoteDevice> registeredDevice(const QString& id) {
        auto device =
            std::make_unique<RemoteDevice>(*machines, id, "pass " + id, hostAddressBrokerUrl);
        EXPECT_TRUE(device->waitForRegistration()) << device->transcript().toStdString();
        return device;
    }

    QString host(const QStringList& command) { return machines->run("host", command).out; }
    QString root(const QString& property) { return host({"xprop", "-root", property}); }
    bool viewable(const QString& window) {
        return host({"xwininfo", "-id", window}).contains("IsViewable");
    }

    // The window that has the keyboard: the window manager's active window, or the focus.
    QString activeWindow() {
        if (withWindowManager()) {
            const QString active = root("_NET_ACTIVE_WINDOW");
            bool ok = false;
            const qulonglong id = active.section('#', 1).trimmed().toULongLong(&ok, 16);
            return ok ? QString::number(id) : active;
        }
        return host({"xdotool", "getwindowfocus"}).trimmed();
    }
    bool becomesActive(const QString& window) {
        return test::waitUntil([&] { return activeWindow() == window; }, 10s);
    }
    void activate(const QString& window) {
        host({"xdotool", withWindowManager() ? "windowactivate" : "windowfocus", window});
    }
    // Activates the window and waits until its program has marked the activation too: the
    // desktop says so first, and a second start that came between would go by the older marks.
    bool activateAndAwaitMark(const QString& window) {
        if (activeWindow() == window) {
            return true;  // marked when it became active
        }
        const QString before = screen->property(window, activationProperty);
        activate(window);
        return becomesActive(window) && test::waitUntil([&] {
                   return screen->property(window, activationProperty) != before;
               });
    }

    // A second main start, which hands over and ends.
    void startMainAgain() {
        const auto again = startMainWindow();
        EXPECT_EQ(again->waitForExit(), 0) << again->transcript().toStdString();
    }

    // Waits until the viewer's session state reads the value.
    bool stateBecomes(const QString& window, int state) {
        return test::waitUntil(
            [&] {
                return screen->property(window, stateProperty)
                    .endsWith(" = " + QString::number(state));
            },
            lineLimit);
    }

    std::unique_ptr<HostScreen> screen;
    std::unique_ptr<MachineProcess> windowManager;
};

TEST_P(WindowHostTest, TwoMainStartsInQuickSuccessionLeaveOneMainWindow) {
    const auto first = startMainWindow();
    const auto second = startMainWindow();
    // Whichever took the lock stays; the other hands over to it and ends.
    ASSERT_TRUE(
        test::waitUntil([&] { return !first->running() || !second->running(); }, lineLimit));
    MachineProcess& stays = first->running() ? *first : *second;
    MachineProcess& ends = first->running() ? *second : *first;
    EXPECT_EQ(ends.waitForExit(), 0) << ends.transcript().toStdString();
    const std::optional<QString> window = screen->windowOf(stays.pid());
    ASSERT_TRUE(window) << stays.transcript().toStdString();
    EXPECT_EQ(screen->property(*window, roleProperty), roleProperty + "(CARDINAL) = 1");
    EXPECT_EQ(screen->property(*window, "_NET_WM_NAME"),
              "_NET_WM_NAME(UTF8_STRING) = \"Norvu Zedezar\"");
    // The main window never carries a session state.
    EXPECT_FALSE(screen->property(*window, stateProperty).contains(" = "))
        << screen->property(*window, stateProperty).toStdString();
    EXPECT_TRUE(becomesActive(*window)) << activeWindow().toStdString();

    // Another start now, with the first window in place, brings it forward again.
    const QString stampBefore = screen->property(*window, activationProperty);
    startMainAgain();
    EXPECT_TRUE(test::waitUntil(
        [&] { return screen->property(*window, activationProperty) != stampBefore; }));
    EXPECT_TRUE(becomesActive(*window));
}

TEST_P(WindowHostTest, ASecondMainStartBringsTheLiveViewerActivatedLastForward) {
    const auto first = registeredDevice(QStringLiteral("NC-TESTP-EERAA-AA2"));
    const auto second = registeredDevice(QStringLiteral("NC-TESTP-EERBB-BB3"));
    const auto mainProcess = startMainWindow();
    const auto firstViewer = startViewerWindow(first->id, "Kiosk", first->password);
    const auto secondViewer = startViewerWindow(second->id, "Till", second->password);
    const auto endedViewer = startViewerWindow("NC-NNNNN-NNNNN-NN2", "Gone", "nothing");
    const auto mainWindow = screen->windowOf(mainProcess->pid());
    const auto firstWindow = screen->windowOf(firstViewer->pid());
    const auto secondWindow = screen->windowOf(secondViewer->pid());
    const auto endedWindow = screen->windowOf(endedViewer->pid());
    ASSERT_TRUE(mainWindow && firstWindow && secondWindow && endedWindow);
    ASSERT_TRUE(first->waitForControlChannel() && second->waitForControlChannel());
    ASSERT_TRUE(stateBecomes(*firstWindow, 1) && stateBecomes(*secondWindow, 1));
    ASSERT_TRUE(stateBecomes(*endedWindow, 2)) << endedViewer->transcript().toStdString();
    EXPECT_EQ(screen->property(*firstWindow, "_NET_WM_NAME"),
              "_NET_WM_NAME(UTF8_STRING) = \"Norvu Zedezar — Kiosk (NC-TESTP-EERAA-AA2) • "
              "Encrypted interactive session\"");
    EXPECT_EQ(screen->property(*endedWindow, "_NET_WM_NAME"),
              "_NET_WM_NAME(UTF8_STRING) = \"Norvu Zedezar — Gone (NC-NNNNN-NNNNN-NN2) • Session "
              "ended\"");
    EXPECT_EQ(screen->property(*firstWindow, roleProperty), roleProperty + "(CARDINAL) = 2");

    // Activated in turn: the first live viewer last of the live ones, the ended one after it.
    for (const QString& window : {*secondWindow, *firstWindow, *mainWindow, *endedWindow}) {
        ASSERT_TRUE(activateAndAwaitMark(window)) << activeWindow().toStdString();
    }
    startMainAgain();
    EXPECT_TRUE(becomesActive(*firstWindow)) << activeWindow().toStdString();

    ASSERT_TRUE(activateAndAwaitMark(*secondWindow));
    ASSERT_TRUE(activateAndAwaitMark(*mainWindow));
    startMainAgain();
    EXPECT_TRUE(becomesActive(*secondWindow)) << activeWindow().toStdString();
}

// A device that is online but never answers holds its viewer connecting: live all the same, so a
// start brings it forward, also from the withdrawn state that minimising leaves it in. Its name
// is shown as given, "[*]" and all.
TEST_P(WindowHostTest, AConnectingViewerCountsAsLive) {
    const QString deviceId = QStringLiteral("NC-TESTP-EERAA-AA2");
    const auto silent =
        machines->start("viewer", {NORVU_CLI_PATH, "probe-broker", hostAddressBrokerUrl, "--mode",
                                   "host", "--device-id", deviceId});
    ASSERT_TRUE(silent->waitForLine("^registered in ")) << silent->transcript().toStdString();
    const auto mainProcess = startMainWindow();
    const auto connecting = startViewerWindow(deviceId, "Front desk [*]", "any password");
    const auto mainWindow = screen->windowOf(mainProcess->pid());
    const auto viewerWindow = screen->windowOf(connecting->pid());
    ASSERT_TRUE(mainWindow && viewerWindow);
    ASSERT_TRUE(silent->waitForLine("incoming\\.request")) << silent->transcript().toStdString();
    EXPECT_TRUE(stateBecomes(*viewerWindow, 1))
        << screen->property(*viewerWindow, stateProperty).toStdString();
    EXPECT_EQ(screen->property(*viewerWindow, "_NET_WM_NAME"),
              "_NET_WM_NAME(UTF8_STRING) = \"Norvu Zedezar — Front desk [*] (" + deviceId +
                  ") • Establishing encrypted session\"");

    activate(*mainWindow);
    ASSERT_TRUE(becomesActive(*mainWindow)) << activeWindow().toStdString();
    startMainAgain();
    EXPECT_TRUE(becomesActive(*viewerWindow)) << activeWindow().toStdString();

    if (withWindowManager()) {
        host({"xdotool", "windowminimize", *viewerWindow});
        ASSERT_TRUE(test::waitUntil([&] { return !viewable(*viewerWindow); }));
        startMainAgain();
        EXPECT_TRUE(test::waitUntil([&] { return viewable(*viewerWindow); }));
        EXPECT_TRUE(becomesActive(*viewerWindow)) << activeWindow().toStdString();
    }
}

TEST_P(WindowHostTest, AMinimisedLiveViewerLeavesAndComesBackButAnEndedOneStaysAway) {
    if (!withWindowManager()) {
        GTEST_SKIP() << "without a window manager nothing minimises a window";
    }
    const auto device = registeredDevice(QStringLiteral("NC-TESTP-EERAA-AA2"));
    const auto mainProcess = startMainWindow();
    const auto live = startViewerWindow(device->id, "Kiosk", device->password);
    const auto ended = startViewerWindow("NC-NNNNN-NNNNN-NN2", "Gone", "nothing");
    const auto mainWindow = screen->windowOf(mainProcess->pid());
    const auto liveWindow = screen->windowOf(live->pid());
    const auto endedWindow = screen->windowOf(ended->pid());
    ASSERT_TRUE(mainWindow && liveWindow && endedWindow);
    ASSERT_TRUE(device->waitForControlChannel());
    ASSERT_TRUE(stateBecomes(*liveWindow, 1) && stateBecomes(*endedWindow, 2));

    for (const QString& window : {*endedWindow, *liveWindow}) {
        host({"xdotool", "windowminimize", window});
        EXPECT_TRUE(test::waitUntil([&] { return !viewable(window); }));
        // Withdrawn, so gone from the taskbar's list too.
        EXPECT_TRUE(test::waitUntil([&] {
            return !root("_NET_CLIENT_LIST")
                        .contains("0x" + QString::number(window.toULongLong(), 16));
        }));
    }

    startMainAgain();
    EXPECT_TRUE(test::waitUntil([&] { return viewable(*liveWindow); }));
    EXPECT_TRUE(becomesActive(*liveWindow)) << activeWindow().toStdString();
    EXPECT_FALSE(viewable(*endedWindow));

    // With the live one ended too, a start brings the main window, never the hidden ended one.
    live->kill();
    ASSERT_TRUE(test::waitUntil([&] { return !live->running(); }));
    startMainAgain();
    EXPECT_TRUE(becomesActive(*mainWindow)) << activeWindow().toStdString();
    EXPECT_FALSE(viewable(*endedWindow));
}

TEST_P(WindowHostTest, AnotherProgramsWindowWithTheSameMarksIsNeverChosen) {
    const auto mainProcess = startMainWindow();
    const auto mainWindow = screen->windowOf(mainProcess->pid());
    ASSERT_TRUE(mainWindow);
    const auto impostor = machines->start("host", {"xmessage", "-name", "impostor", "impostor"});
    std::optional<QString> impostorWindow;
    ASSERT_TRUE(test::waitUntil([&] {
        const QString found = host({"xdotool", "search", "--classname", "impostor"}).trimmed();
        if (!found.isEmpty()) {
            impostorWindow = found.section('\n', 0, 0);
        }
        return impostorWindow.has_value();
    }));
    // A live viewer window by its marks, of a process on this host, activated later than anything
    // else.
    for (const auto& [name, value] :
         {std::pair{QStringLiteral("_NET_WM_PID"), QString::number(impostor->pid())},
          std::pair{roleProperty, QStringLiteral("2")},
          std::pair{stateProperty, QStringLiteral("1")},
          std::pair{activationProperty, QStringLiteral("4294967295,4294967295")}}) {
        host({"xprop", "-id", *impostorWindow, "-f", name, "32c", "-set", name, value});
    }
    ASSERT_EQ(screen->property(*impostorWindow, roleProperty), roleProperty + "(CARDINAL) = 2");
    activate(*impostorWindow);
    ASSERT_TRUE(becomesActive(*impostorWindow));

    startMainAgain();
    EXPECT_TRUE(becomesActive(*mainWindow)) << activeWindow().toStdString();
}

TEST_P(WindowHostTest, TheTitleBarFollowsTheDesktopsColourScheme) {
    const auto portal =
        machines->start("host", {"/usr/bin/python3", NORVU_SETTINGS_PORTAL_SCRIPT, "1"});
    ASSERT_TRUE(portal->waitForLine("^ready$")) << portal->transcript().toStdString();
    const auto mainProcess = startMainWindow();
    const auto window = screen->windowOf(mainProcess->pid());
    ASSERT_TRUE(window);
    const auto variantBecomes = [&](const QString& variant) {
        return test::waitUntil([&] {
            return screen->property(*window, "_GTK_THEME_VARIANT") ==
                   "_GTK_THEME_VARIANT(UTF8_STRING) = \"" + variant + "\"";
        });
    };
    EXPECT_TRUE(variantBecomes("dark"))
        << screen->property(*window, "_GTK_THEME_VARIANT").toStdString();
    portal->write("2\n");
    EXPECT_TRUE(variantBecomes("light"))
        << screen->property(*window, "_GTK_THEME_VARIANT").toStdString();
    portal->write("1\n");
    EXPECT_TRUE(variantBecomes("dark"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowHostTest, testing::Bool(), [](const auto& info) {
    return info.param ? "WithWindowManager" : "WithoutWindowManager";
});

}  // namespace
}  // namespace norvu::e2e
