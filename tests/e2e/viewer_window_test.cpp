// The real viewer window in the host machine, on its screen, steering a remote device in the
// viewer machine: mouse, wheel, buttons and Ctrl+V made with xdotool, and what the device receives
// read back from it.
#include "host_screen.h"
#include "remote_device.h"
#include "session_fixture.h"
#include "support/event_loop.h"
#include "support/test_helpers.h"

namespace norvu::e2e {
namespace {

const QString firstDeviceId = QStringLiteral("NC-TESTP-EERAA-AA2");
const QString secondDeviceId = QStringLiteral("NC-TESTP-EERBB-BB3");

class ViewerWindowTest : public SessionTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
        screen = std::make_unique<HostScreen>(*machines);
        broker =
            machines->start("network", {NORVU_BROKER_PATH, "--listen", serviceAddress + ":8787"});
        ASSERT_TRUE(broker->waitForLine("^listening ")) << transcripts();
    }

    std::unique_ptr<RemoteDevice> registeredDevice(const QString& id) {
        auto device = std::make_unique<RemoteDevice>(*machines, id, "pass " + id, brokerUrl);
        EXPECT_TRUE(device->waitForRegistration()) << device->transcript().toStdString();
        return device;
    }

    // A viewer window for the device, started as the main window starts one for a typed ID.
    std::unique_ptr<MachineProcess> openViewerWindow(const RemoteDevice& device,
                                                     const QString& name) {
        return machines->start(
            "host", accessibleProgram({"NORVU_ZEDEZAR_VIEWER_TARGET_ID=" + device.id,
                                       "NORVU_ZEDEZAR_VIEWER_NAME=" + name,
                                       "NORVU_ZEDEZAR_VIEWER_BROKER_URL=" + brokerUrl,
                                       "NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL=0",
                                       "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD=" + device.password,
                                       NORVU_ZEDEZAR_PATH, "--norvu-viewer-window"}));
    }

    // Waits until the window can control the device; where its picture area lies on the screen.
    std::optional<QRect> controlling(qint64 pid, RemoteDevice& device) {
        if (!device.waitForControlChannel() ||
            !screen->find(of(pid, {"--name", "Android Back", "--state", "enabled"}))) {
            return std::nullopt;
        }
        return screen->extents(of(pid, named("Remote screen")));
    }

    // Gives the window of the program the place and size, and waits until the program has taken
    // them: its picture area is then the whole window.
    bool placed(qint64 pid, QRect geometry) {
        return screen->placeWindow(pid, geometry) &&
               test::waitUntil(
                   [&] { return screen->extents(of(pid, named("Remote screen"))) == geometry; },
                   lineLimit);
    }

    static QStringList pointerTo(QRect area, double x, double y) {
        const QPoint point = onScreen(area, x, y);
        return {"mousemove", QString::number(point.x()), QString::number(point.y())};
    }

    std::unique_ptr<HostScreen> screen;
};

// Whether the command is of the type, at the remote position within one screen pixel.
testing::AssertionResult isAt(const std::optional<QCborMap>& command, const QString& type,
                              const QString& xKey, double x, const QString& yKey, double y,
                              double pixel) {
    if (!command) {
        return testing::AssertionFailure() << "no command arrived";
    }
    const double actualX = command->value(xKey).toDouble(-1);
    const double actualY = command->value(yKey).toDouble(-1);
    if (test::text(*command, "t") != type || std::abs(actualX - x) > pixel ||
        std::abs(actualY - y) > pixel) {
        return testing::AssertionFailure()
               << encodeJson(*command).toStdString() << " is not a " << type.toStdString()
               << " at (" << x << ", " << y << ") within " << pixel;
    }
    return testing::AssertionSuccess();
}

TEST_F(ViewerWindowTest, SteersTheRemoteDeviceWithMouseWheelButtonsAndPaste) {
    const auto device = registeredDevice(firstDeviceId);
    const auto window = openViewerWindow(*device, "Test phone");
    const qint64 pid = window->pid();
    const std::optional<QRect> area = controlling(pid, *device);
    ASSERT_TRUE(area) << screen->report() << window->transcript().toStdString()
                      << device->transcript().toStdString();
    const double pixel = pixelOf(*area);

    ASSERT_TRUE(screen->xdotool(pointerTo(*area, 0.25, 0.4) << "click"
                                                            << "1"));
    EXPECT_TRUE(isAt(device->nextCommand(), "tap", "x", 0.25, "y", 0.4, pixel));

    // Two clicks 80 ms apart, a double click to the desktop, are two taps.
    ASSERT_TRUE(screen->xdotool(pointerTo(*area, 0.6, 0.45) << "click"
                                                            << "--repeat"
                                                            << "2"
                                                            << "--delay"
                                                            << "80"
                                                            << "1"));
    EXPECT_TRUE(isAt(device->nextCommand(), "tap", "x", 0.6, "y", 0.45, pixel));
    EXPECT_TRUE(isAt(device->nextCommand(), "tap", "x", 0.6, "y", 0.45, pixel));

    ASSERT_TRUE(screen->xdotool(pointerTo(*area, 0.75, 0.3) << "mousedown"
                                                            << "1"
                                                            << "sleep"
                                                            << "0.8"
                                                            << "mouseup"
                                                            << "1"));
    EXPECT_TRUE(isAt(device->nextCommand(), "longPress", "x", 0.75, "y", 0.3, pixel));

    // The right button pressed and let go on the way leaves the drag alone.
    ASSERT_TRUE(screen->xdotool(pointerTo(*area, 0.2, 0.8)
                                << "mousedown"
                                << "1" << pointerTo(*area, 0.4, 0.5) << "click"
                                << "3" << pointerTo(*area, 0.6, 0.2) << "sleep"
                                << "0.3"
                                << "mouseup"
                                << "1"));
    const std::optional<QCborMap> drag = device->nextCommand();
    EXPECT_TRUE(isAt(drag, "swipe", "x1", 0.2, "y1", 0.8, pixel));
    EXPECT_TRUE(isAt(drag, "swipe", "x2", 0.6, "y2", 0.2, pixel));
    if (drag) {
        // Held for 300 ms by xdotool's clock; the program times the events as it reads them, so
        // a busy machine may shorten it by a little.
        EXPECT_GE(drag->value("durationMs").toInteger(), 250);
        EXPECT_LE(drag->value("durationMs").toInteger(), 3000);
    }

    // One notch down: a swipe up over 0.36 of the picture from where the pointer is.
    ASSERT_TRUE(screen->xdotool(pointerTo(*area, 0.5, 0.5) << "click"
                                                           << "5"));
    const std::optional<QCborMap> wheel = device->nextCommand();
    EXPECT_TRUE(isAt(wheel, "swipe", "x1", 0.5, "y1", 0.68, pixel));
    EXPECT_TRUE(isAt(wheel, "swipe", "x2", 0.5, "y2", 0.32, pixel));
    EXPECT_EQ(wheel.value_or(QCborMap()).value("durationMs").toInteger(), 220);

    ASSERT_TRUE(screen->click(of(pid, named("Android Back")))) << screen->report();
    const std::optional<QCborMap> back = device->nextCommand();
    ASSERT_TRUE(back) << device->transcript().toStdString();
    EXPECT_EQ(test::text(*back, "t"), "global");
    EXPECT_EQ(test::text(*back, "action"), "back");

    // The PC clipboard, set by another program, pasted with the keyboard over the picture.
    const QString clipboard = QStringLiteral("Grüße vom PC");
    ASSERT_EQ(
        machines
            ->run("host", {"sh", "-c", "xclip -selection clipboard -t UTF8_STRING >/dev/null 2>&1"},
                  clipboard.toUtf8())
            .exitCode,
        0);
    ASSERT_TRUE(screen->xdotool(pointerTo(*area, 0.5, 0.5) << "key"
                                                           << "ctrl+v"));
    const std::optional<QCborMap> paste = device->nextCommand();
    ASSERT_TRUE(paste) << device->transcript().toStdString();
    EXPECT_EQ(test::text(*paste, "t"), "pasteText");
    EXPECT_EQ(test::text(*paste, "text"), clipboard);
    EXPECT_TRUE(screen->find(of(pid, named("Pasted the PC clipboard into the remote field."))))
        << screen->report();
}

TEST_F(ViewerWindowTest, ShowsTheRemotePictureTheRightWayRound) {
    const auto device = registeredDevice(firstDeviceId);
    const auto window = openViewerWindow(*device, "Test phone");
    const std::optional<QRect> area = controlling(window->pid(), *device);
    ASSERT_TRUE(area) << screen->report() << window->transcript().toStdString();
    const std::optional<QImage> picture = screen->grab(*area);
    ASSERT_TRUE(picture) << screen->report();
    EXPECT_TRUE(showsColourBars(*picture, *area));
}

TEST_F(ViewerWindowTest, TwoWindowsViewTwoDevicesAndClosingOneLeavesTheOther) {
    const auto first = registeredDevice(firstDeviceId);
    const auto second = registeredDevice(secondDeviceId);
    const auto firstWindow = openViewerWindow(*first, "First phone");
    const auto secondWindow = openViewerWindow(*second, "Second phone");
    ASSERT_TRUE(controlling(firstWindow->pid(), *first)) << screen->report();
    ASSERT_TRUE(controlling(secondWindow->pid(), *second)) << screen->report();
    // Side by side, so that each takes its own clicks.
    const QRect secondArea(960, 0, 900, 560);
    ASSERT_TRUE(placed(firstWindow->pid(), QRect(0, 0, 900, 560))) << screen->report();
    ASSERT_TRUE(placed(secondWindow->pid(), secondArea)) << screen->report();

    ASSERT_TRUE(screen->click(of(firstWindow->pid(), named("Disconnect")))) << screen->report();
    ASSERT_TRUE(screen->click(of(firstWindow->pid(), named("Close window")))) << screen->report();
    EXPECT_EQ(firstWindow->waitForExit(), 0) << firstWindow->transcript().toStdString();

    EXPECT_TRUE(screen->find(of(secondWindow->pid(), named("Disconnect")))) << screen->report();
    ASSERT_TRUE(screen->xdotool(pointerTo(secondArea, 0.5, 0.5) << "click"
                                                                << "1"));
    EXPECT_TRUE(isAt(second->nextCommand(), "tap", "x", 0.5, "y", 0.5, pixelOf(secondArea)));
}

}  // namespace
}  // namespace norvu::e2e
