// The real viewer window on the host machine's Wayland desktop, steering a remote device in the
// viewer machine: Ctrl+V typed through the compositor's virtual keyboard (wtype) with the Wayland
// clipboard set by wl-copy, and what the device receives read back from it. (The headless
// compositor has no pointer, and Debian has no tool that adds a virtual one.)
#include "remote_device.h"
#include "session_fixture.h"
#include "support/event_loop.h"
#include "support/test_helpers.h"

namespace norvu::e2e {
namespace {

class WaylandViewerWindowTest : public SessionTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, Screen::wayland));
        broker =
            machines->start("network", {NORVU_BROKER_PATH, "--listen", serviceAddress + ":8787"});
        ASSERT_TRUE(broker->waitForLine("^listening ")) << transcripts();
    }

    bool host(const QStringList& command, const QByteArray& input = {}) {
        return machines->run("host", command, input).exitCode == 0;
    }
    bool sway(const QString& command) { return host({"swaymsg", command}); }
};

TEST_F(WaylandViewerWindowTest, PastesTheWaylandClipboardIntoTheRemoteField) {
    RemoteDevice device(*machines, QStringLiteral("NC-TESTP-EERAA-AA2"), "pass A", brokerUrl);
    ASSERT_TRUE(device.waitForRegistration()) << device.transcript().toStdString();
    const auto window =
        machines->start("host", {"env", "NORVU_ZEDEZAR_VIEWER_TARGET_ID=" + device.id,
                                 "NORVU_ZEDEZAR_VIEWER_NAME=Test phone",
                                 "NORVU_ZEDEZAR_VIEWER_BROKER_URL=" + brokerUrl,
                                 "NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL=0",
                                 "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD=" + device.password,
                                 NORVU_ZEDEZAR_PATH, "--norvu-viewer-window"});
    ASSERT_TRUE(device.waitForControlChannel()) << window->transcript().toStdString();
    ASSERT_TRUE(sway(QStringLiteral("[pid=%1] focus").arg(window->pid())));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return machines->run("host", {"swaymsg", "-t", "get_tree"})
                .out.contains("Encrypted interactive session");
        },
        lineLimit))
        << window->transcript().toStdString();

    // The PC clipboard, set by another program, pasted with the keyboard over the picture.
    const QString clipboard = QStringLiteral("Grüße vom PC");
    ASSERT_TRUE(host({"sh", "-c", "wl-copy --type text/plain\\;charset=utf-8 >/dev/null 2>&1"},
                     clipboard.toUtf8()));
    // The virtual keyboard is new with each wtype: the window is given time to take it.
    ASSERT_TRUE(host({"wtype", "-s", "700", "-M", "ctrl", "v", "-m", "ctrl"}));
    const std::optional<QCborMap> paste = device.nextCommand();
    ASSERT_TRUE(paste) << device.transcript().toStdString();
    EXPECT_EQ(test::text(*paste, "t"), "pasteText");
    EXPECT_EQ(test::text(*paste, "text"), clipboard);
}

}  // namespace
}  // namespace norvu::e2e
