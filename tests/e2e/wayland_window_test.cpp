// The program's windows on the host machine's Wayland desktop (sway), read from the compositor:
// a second main start brings the live viewer activated last forward, else the main window, with
// the activation token it was started with or asked the compositor for; titles follow the session
// modes as on X11.
#include "remote_device.h"
#include "session_fixture.h"
#include "support/event_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace norvu::e2e {
namespace {

// The broker of these tests runs in the host machine and listens on all its addresses; the remote
// devices are given this one to reach it.
const QString hostAddressBrokerUrl = QStringLiteral("ws://10.77.1.2:8787/ws");

// A window as sway shows it.
struct SwayWindow {
    qint64 pid = 0;
    QString title;
    bool focused = false;
    bool urgent = false;
};

// Walks sway's layout tree depth first and appends each node that has a pid. Outputs and
// workspaces have none, so they are only passed through on the way to the windows below them.
void collectWindows(const QJsonObject& node, QList<SwayWindow>& windows) {
    if (node.contains(QStringLiteral("pid"))) {
        windows.append({node.value(QStringLiteral("pid")).toInteger(),
                        node.value(QStringLiteral("name")).toString(),
                        node.value(QStringLiteral("focused")).toBool(),
                        node.value(QStringLiteral("urgent")).toBool()});
    }
    // Floating windows are kept in a list of their own beside the tiled ones. A missing list reads
    // as an empty array, which ends the recursion at the leaves.
    for (const QString& children : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
        for (const QJsonValue& child : node.value(children).toArray()) {
            collectWindows(child.toObject(), windows);
        }
    }
}

class WaylandWindowTest : public SessionTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, Screen::wayland));
        broker = machines->start("host", {NORVU_BROKER_PATH, "--listen", "0.0.0.0:8787"});
        ASSERT_TRUE(broker->waitForLine("^listening ")) << transcripts();
    }

    // Takes a new snapshot of the tree at each call. Output that is not JSON gives an empty list,
    // so the polling helpers simply see no window and try again.
    QList<SwayWindow> windows() {
        QList<SwayWindow> found;
        const QString tree = machines->run("host", {"swaymsg", "-t", "get_tree"}).out;
        collectWindows(QJsonDocument::fromJson(tree.toUtf8()).object(), found);
        return found;
    }
    // Waits for the program's window to appear and gives its state at that moment, or nothing once
    // the time is up. Should a program have several windows, the last in tree order is taken.
    std::optional<SwayWindow> windowOf(qint64 pid) {
        std::optional<SwayWindow> window;
        test::waitUntil(
            [&] {
                for (const SwayWindow& candidate : windows()) {
                    if (candidate.pid == pid) {
                        window = candidate;
                    }
                }
                return window.has_value();
            },
            lineLimit);
        return window;
    }
    // The pattern window the desktop starts with.
    qint64 patternWindow() {
        for (const SwayWindow& window : windows()) {
            // A JSON null title becomes an empty string in toString(); the literal text "null" is
            // accepted as well.
            if (window.title.isEmpty() || window.title == QLatin1String("null")) {
                return window.pid;
            }
        }
        // Callers must rule out 0 before they use the result: focusedPid() also gives 0 when no
        // window has the focus, so waiting for pid 0 to become focused could succeed without any
        // window.
        return 0;
    }
    qint64 focusedPid() {
        for (const SwayWindow& window : windows()) {
            if (window.focused) {
                return window.pid;
            }
        }
        return 0;
    }
    bool becomesFocused(qint64 pid) {
        return test::waitUntil([&] { return focusedPid() == pid; }, 10s);
    }
    // The command's result is not looked at; callers confirm the change with becomesFocused()
    // before they go on.
    void focus(qint64 pid) {
        machines->run("host", {"swaymsg", QStringLiteral("[pid=%1] focus").arg(pid)});
    }
    bool titleBecomes(qint64 pid, const QString& title) {
        return test::waitUntil(
            [&] {
                const std::optional<SwayWindow> window = windowOf(pid);
                return window && window->title == title;
            },
            lineLimit);
    }

    // The second start has to end by itself with 0 while the first keeps running. On return it is
    // over, but the compositor may still be moving the focus, so callers poll for the effect.
    void startMainAgain() {
        const auto again = startMainWindow();
        EXPECT_EQ(again->waitForExit(), 0) << again->transcript().toStdString();
    }
};

TEST_F(WaylandWindowTest, ASecondMainStartBringsTheMainWindowForward) {
    const auto mainProcess = startMainWindow();
    ASSERT_TRUE(windowOf(mainProcess->pid())) << mainProcess->transcript().toStdString();
    const qint64 pattern = patternWindow();
    ASSERT_NE(pattern, 0);
    // The focus is moved away first. If the main window still had it, the check after the second
    // start would pass even if that start did nothing.
    focus(pattern);
    ASSERT_TRUE(becomesFocused(pattern));

    startMainAgain();
    EXPECT_TRUE(becomesFocused(mainProcess->pid())) << focusedPid();
    EXPECT_EQ(windowOf(mainProcess->pid())->title, QStringLiteral("Norvu Zedezar"));
}

// A compositor that keeps the focus where it is marks the window as wanting attention instead;
// the start ends as usual.
TEST_F(WaylandWindowTest, WhereTheCompositorKeepsTheFocusTheWindowWantsAttention) {
    const auto mainProcess = startMainWindow();
    ASSERT_TRUE(windowOf(mainProcess->pid())) << mainProcess->transcript().toStdString();
    const qint64 pattern = patternWindow();
    ASSERT_NE(pattern, 0);
    // With this setting sway answers a window's activation request by marking it urgent. The
    // explicit focus command below is not such a request and still moves the focus.
    ASSERT_EQ(machines->run("host", {"swaymsg", "focus_on_window_activation urgent"}).exitCode, 0);
    focus(pattern);
    ASSERT_TRUE(becomesFocused(pattern));

    startMainAgain();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const std::optional<SwayWindow> window = windowOf(mainProcess->pid());
            return window && window->urgent;
        },
        10s));
    // Looked at only after the urgent mark has appeared, when the activation request has been
    // handled, so an unchanged focus is a result and not just an early look.
    EXPECT_EQ(focusedPid(), pattern);
}

TEST_F(WaylandWindowTest, ASecondMainStartBringsTheLiveViewerActivatedLastForward) {
    RemoteDevice first(*machines, QStringLiteral("NC-TESTP-EERAA-AA2"), "pass A",
                       hostAddressBrokerUrl);
    RemoteDevice second(*machines, QStringLiteral("NC-TESTP-EERBB-BB3"), "pass B",
                        hostAddressBrokerUrl);
    ASSERT_TRUE(first.waitForRegistration() && second.waitForRegistration());
    const auto mainProcess = startMainWindow();
    const auto firstViewer = startViewerWindow(first.id, "Kiosk", first.password);
    const auto secondViewer = startViewerWindow(second.id, "Till", second.password);
    // No device registers this ID, so the session ends while its window stays open: a viewer that
    // can be focused but is not live.
    const auto endedViewer = startViewerWindow("NC-NNNNN-NNNNN-NN2", "Gone", "nothing");
    ASSERT_TRUE(first.waitForControlChannel() && second.waitForControlChannel());
    // The titles show that two sessions are live and one has ended before the focus order starts
    // to count.
    ASSERT_TRUE(titleBecomes(firstViewer->pid(),
                             "Norvu Zedezar — Kiosk (NC-TESTP-EERAA-AA2) • Encrypted interactive "
                             "session"));
    ASSERT_TRUE(titleBecomes(secondViewer->pid(),
                             "Norvu Zedezar — Till (NC-TESTP-EERBB-BB3) • Encrypted interactive "
                             "session"));
    ASSERT_TRUE(titleBecomes(endedViewer->pid(),
                             "Norvu Zedezar — Gone (NC-NNNNN-NNNNN-NN2) • Session ended"))
        << endedViewer->transcript().toStdString();

    // Focused in turn: the first live viewer last of the live ones, the ended one after it.
    for (const qint64 pid :
         {secondViewer->pid(), firstViewer->pid(), mainProcess->pid(), endedViewer->pid()}) {
        focus(pid);
        // Each change is confirmed before the next, so that every window really is activated, and
        // in this order.
        ASSERT_TRUE(becomesFocused(pid)) << focusedPid();
    }
    startMainAgain();
    EXPECT_TRUE(becomesFocused(firstViewer->pid())) << focusedPid();

    // Now the second viewer is the live one activated last, with the main window focused after it.
    // The expected window changes with it, which rules out a fixed choice such as the viewer
    // started first.
    focus(secondViewer->pid());
    ASSERT_TRUE(becomesFocused(secondViewer->pid()));
    focus(mainProcess->pid());
    ASSERT_TRUE(becomesFocused(mainProcess->pid()));
    startMainAgain();
    EXPECT_TRUE(becomesFocused(secondViewer->pid())) << focusedPid();
}

}  // namespace
}  // namespace norvu::e2e
