// The real program's main window in the host machine, met from outside as a person meets it: read
// over the accessibility bus, clicked and typed into with xdotool on the machine's screen.
//
// The program's compiled broker is the loopback of its own machine, so the broker runs in the host
// machine on every address of it, and the viewer machine reaches it at the host machine's address.
#include "base/device_id.h"
#include "host_screen.h"
#include "remote_device.h"
#include "session_fixture.h"
#include "support/event_loop.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QProcessEnvironment>

#include <signal.h>

namespace norvu::e2e {
namespace {

const QString hostAddressBrokerUrl = QStringLiteral("ws://10.77.1.2:8787/ws");
const QString noWebRtc = QStringLiteral("WebRTC is not available in this build.");

// Selectors are lists of option and value pairs, so two can be joined with + to narrow a match, as
// the later tests do with states.
const Selector remoteIdField{"--role", "text", "--name", "Remote device ID"};
const Selector remotePasswordField{"--role", "password text", "--name", "Password"};

// A process's environment; empty once it has gone.
QProcessEnvironment environmentOf(const QString& pid) {
    QProcessEnvironment environment;
    // The pid comes from pgrep run in the host machine but is looked up in the test's own /proc,
    // so this works only while both number processes alike.
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return environment;
    }
    // The kernel ends every entry with a zero byte, so the split leaves an empty last entry, which
    // the check on equals drops.
    for (const QByteArray& entry : file.readAll().split('\0')) {
        // Only the first equals sign separates: A=b=c becomes the variable A with the value b=c.
        const qsizetype equals = entry.indexOf('=');
        // Minus one means no equals sign and zero means no name; neither can be stored as a
        // variable.
        if (equals > 0) {
            environment.insert(QString::fromLocal8Bit(entry.first(equals)),
                               QString::fromLocal8Bit(entry.sliced(equals + 1)));
        }
    }
    return environment;
}

// Each test gets fresh machines, a broker in the host machine and the real window program as host,
// in place of the command-line host that startHostAndBroker would start. The fixture's startViewer
// and transcripts work unchanged, since they read the same members.
class MainWindowTest : public SessionTest {
  protected:
    void SetUp() override {
        // A failed ASSERT inside a helper returns from that helper alone; the wrapper makes SetUp
        // stop too, before machines that failed to start are used.
        ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, true));
        screen = std::make_unique<HostScreen>(*machines);
        broker = machines->start("host", {NORVU_BROKER_PATH, "--listen", "0.0.0.0:8787"});
        ASSERT_TRUE(broker->waitForLine("^listening ")) << transcripts();
        // Fills hostId, hostPassword and viewerId, which the tests type, compare and pass to
        // startViewer.
        ASSERT_NO_FATAL_FAILURE(readDevices());
        // startViewer reads this member; its default points at a broker in the middle, which these
        // tests do not start.
        viewerBrokerUrl = hostAddressBrokerUrl;
        // Started through accessibleProgram, unlike the fixture's startMainWindow, because the
        // tests find everything in the window over the accessibility bus.
        host = machines->start("host", accessibleProgram({NORVU_ZEDEZAR_PATH}));
        ASSERT_TRUE(screen->find(named("Ready for secure connections")))
            << screen->report() << transcripts();
    }

    void TearDown() override {
        // The viewer window was started by the program, so no MachineProcess here owns it. The
        // check matters: an empty string converts to 0, and kill with pid 0 would signal the
        // test's own process group.
        if (!viewerWindowPid.isEmpty()) {
            ::kill(viewerWindowPid.toInt(), SIGKILL);
        }
    }

    // The viewer window that the program in these machines started: found by its flag in the host
    // machine, and told apart from other tests' by the machines named in its environment.
    std::optional<QProcessEnvironment> waitForViewerWindow() {
        // Stays empty when the time runs out, so callers must assert on the result before reading
        // from it.
        std::optional<QProcessEnvironment> found;
        test::waitUntil(
            [&] {
                // The -f option matches the whole command line, where the flag stands. The bare --
                // ends pgrep's own options; without it the pattern would be taken for one.
                const Machines::Result pids =
                    machines->run("host", {"pgrep", "-f", "--", "--norvu-viewer-window"});
                for (const QString& pid : pids.out.split('\n', Qt::SkipEmptyParts)) {
                    const QProcessEnvironment environment = environmentOf(pid);
                    // A process that ended since pgrep listed it has an empty environment and
                    // cannot match, because bringUp has made sure that the directory is not empty.
                    if (environment.value("NORVU_MACHINES") == machines->directory()) {
                        // Kept beyond this call: TearDown kills this process, and tests use the
                        // pid to pick out controls of the viewer window.
                        viewerWindowPid = pid;
                        found = environment;
                    }
                }
                return found.has_value();
            },
            lineLimit);
        return found;
    }

    // The user approves the request in the window, and the viewer receives the screen. Call
    // through ASSERT_NO_FATAL_FAILURE; a build without WebRTC skips the test.
    void approveAndAwaitVideo() {
        // The button is already there, disabled, while a request is being verified, so the
        // selector asks for the enabled state.
        ASSERT_TRUE(screen->click({"--name", "Start attended sharing", "--state", "enabled"}))
            << screen->report();
        const bool viewing =
            viewer->waitForLine(notification("viewing", "ok", "Encrypted screen session active"))
                .has_value();
        // Looked at only after viewing failed to start, so a session that works is not skipped.
        // The message may be in the viewer's output or in its errors.
        if (!viewing && (viewer->printed(noWebRtc) || viewer->errors().contains(noWebRtc))) {
            // This returns from the helper only, and ASSERT_NO_FATAL_FAILURE does not count a skip
            // as a failure. The calling test must check IsSkipped() itself and return.
            GTEST_SKIP() << noWebRtc.toStdString();
        }
        ASSERT_TRUE(viewing) << transcripts();
        EXPECT_TRUE(viewer->waitForLine("^video \\d+x\\d+$")) << transcripts();
    }

    // Holds on to the machines it was made with. As a member of the derived class it is destroyed
    // before the base's machines.
    std::unique_ptr<HostScreen> screen;
    QString viewerWindowPid;  // killed when the test ends
};

TEST_F(MainWindowTest, ShowsThisDeviceAndOpensARemoteDeviceInAViewerWindow) {
    // The label is found by its description, so that its text, the device ID, is the result to
    // compare.
    EXPECT_EQ(screen->find({"--role", "label", "--description", "DEVICE ID"}), hostId)
        << screen->report();

    // Typed as a person might: lower case, blanks for hyphens; the password with a blank in it.
    const QString typedId = viewerId.toLower().replace('-', ' ');
    const QString password = QStringLiteral("correct horse");
    ASSERT_TRUE(screen->typeInto(remoteIdField, typedId)) << screen->report();
    ASSERT_TRUE(screen->typeInto(remotePasswordField, password)) << screen->report();
    ASSERT_TRUE(screen->click(named("Request secure connection"))) << screen->report();

    const std::optional<QProcessEnvironment> viewerWindow = waitForViewerWindow();
    ASSERT_TRUE(viewerWindow) << screen->report() << transcripts();
    // The ID is brought back to its usual form while the name keeps the blanks. For
    // NC-TESTP-EERAA-AA2, typed as nc testp eeraa aa2, the target is NC-TESTP-EERAA-AA2 and the
    // name is NC TESTP EERAA AA2.
    EXPECT_EQ(viewerWindow->value("NORVU_ZEDEZAR_VIEWER_TARGET_ID"), viewerId);
    EXPECT_EQ(viewerWindow->value("NORVU_ZEDEZAR_VIEWER_NAME"), typedId.toUpper());
    EXPECT_EQ(viewerWindow->value("NORVU_ZEDEZAR_VIEWER_BROKER_URL"), "ws://127.0.0.1:8787/ws");
    EXPECT_EQ(viewerWindow->value("NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL"), "0");
    // Compared inside EXPECT_TRUE so that a failure prints the message below; EXPECT_EQ would
    // print both passwords.
    EXPECT_TRUE(viewerWindow->value("NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD") == password)
        << "the typed password was not handed over unchanged";
}

TEST_F(MainWindowTest, ASavedDeviceOpensInItsOwnWindowWithItsStoredPassword) {
    RemoteDevice device(*machines, QStringLiteral("NC-TESTP-EERAA-AA2"),
                        QStringLiteral("tablet password"), hostAddressBrokerUrl);
    // The device must be known to the broker before the window tries to reach it.
    ASSERT_TRUE(device.waitForRegistration()) << device.transcript().toStdString();

    ASSERT_TRUE(screen->typeInto(remoteIdField, device.id)) << screen->report();
    ASSERT_TRUE(screen->typeInto(remotePasswordField, device.password)) << screen->report();
    ASSERT_TRUE(screen->click(named("Save current device"))) << screen->report();
    ASSERT_TRUE(screen->typeInto({"--role", "text", "--name", "Device name"}, "Reception tablet"))
        << screen->report();
    ASSERT_TRUE(screen->click(named("Save"))) << screen->report();
    ASSERT_TRUE(screen->click(named("Save securely"))) << screen->report();
    ASSERT_TRUE(
        screen->find(named("Reception tablet and its password were saved securely on this PC.")))
        << screen->report();
    // Only the stored password can open the session now.
    ASSERT_TRUE(screen->click(remotePasswordField) &&
                screen->xdotool({"key", "ctrl+a", "BackSpace"}))
        << screen->report();

    ASSERT_TRUE(screen->click(named("Zedezar to Reception tablet, " + device.id)))
        << screen->report();
    const std::optional<QProcessEnvironment> viewerWindow = waitForViewerWindow();
    ASSERT_TRUE(viewerWindow) << screen->report() << transcripts();
    EXPECT_EQ(viewerWindow->value("NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL"), "1");
    // Asks whether the variable exists, since value() gives an empty string both for a missing
    // variable and for an empty one.
    EXPECT_FALSE(viewerWindow->contains("NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD"));
    // The environment shows only what the window was asked to do; the open channel on the device
    // shows that the stored password really opened a session.
    ASSERT_TRUE(device.waitForControlChannel()) << device.transcript().toStdString();
    // The main window is still open on the same bus, so the selectors below are limited to the
    // viewer window's process.
    const qint64 pid = viewerWindowPid.toLongLong();
    // Waits until the window offers control, so that the click below is not made too early.
    ASSERT_TRUE(screen->find(of(pid, {"--name", "Android Back", "--state", "enabled"})))
        << screen->report();
    const std::optional<QRect> area = screen->extents(of(pid, named("Remote screen")));
    ASSERT_TRUE(area) << screen->report();
    // The picture may not fill the area, so positions go through onScreen. An area at 100,50 of
    // 800x600 gives a scale of 1.25 and a picture of 800x450 starting at 100,125, with its centre
    // at 500,350.
    const QPoint centre = onScreen(*area, 0.5, 0.5);
    ASSERT_TRUE(screen->xdotool(
        {"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"}));
    // Takes the next command the device prints, so a message sent ahead of the tap would fail the
    // check below.
    const std::optional<QCborMap> tap = device.nextCommand();
    ASSERT_TRUE(tap) << device.transcript().toStdString();
    EXPECT_EQ(test::text(*tap, "t"), "tap");
}

TEST_F(MainWindowTest, TypingFindsOneOfThreeHundredSavedDevicesAndEnterOpensIt) {
    RemoteDevice device(*machines, QStringLiteral("NC-TESTP-EERAA-AA2"),
                        QStringLiteral("tablet password"), hostAddressBrokerUrl);
    ASSERT_TRUE(device.waitForRegistration()) << device.transcript().toStdString();
    QByteArray lines = device.id.toLatin1() + "\tReception tablet\n";
    for (int n = 0; n < 299; ++n) {
        // Two digits in base 32 keep the IDs distinct: n = 0 gives the ending AAA and Workstation
        // 1, and n = 298 uses the letters at 9 and 10. The literal is wrapped in QByteArray so
        // that + appends a character; on a bare literal it would move the pointer.
        lines += QByteArray("NC-FLEET-AAAAA-") + DeviceId::alphabet[n / 32] +
                 DeviceId::alphabet[n % 32] + "A\tWorkstation " + QByteArray::number(n + 1) + "\n";
    }
    // The list goes in on standard input, one device a line with a tab between ID and name: the
    // tablet and 299 workstations make 300.
    const Machines::Result imported =
        machines->run("host", {NORVU_CLI_PATH, "address-book", "import"}, lines);
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // Only the tablet gets a password here, and it too travels on standard input, not on the
    // command line.
    ASSERT_EQ(machines
                  ->run("host", {NORVU_CLI_PATH, "address-book", "set-password", device.id},
                        device.password.toUtf8() + "\n")
                  .exitCode,
              0);
    // The saved devices are read when the window starts.
    host->terminate();
    host->waitForExit();  // ended by the signal, so with no exit code
    // Started only once the old process has ended; otherwise the old window's text could satisfy
    // the wait below.
    host = machines->start("host", accessibleProgram({NORVU_ZEDEZAR_PATH}));
    ASSERT_TRUE(screen->find(named("Ready for secure connections"))) << screen->report();

    // The accent and the lower case are deliberate input: récep has to match Reception.
    ASSERT_TRUE(screen->typeInto({"--role", "text", "--name", "Find a saved device"}, "récep"))
        << screen->report();
    EXPECT_TRUE(screen->find({"--role", "label", "--name", "1 of 300"})) << screen->report();
    EXPECT_TRUE(screen->gone(named("Zedezar to Workstation 1, NC-FLEET-AAAAA-AAA")))
        << screen->report();
    // The keys below act on the filtered list, so its one row must be there first.
    ASSERT_TRUE(screen->find(named("Zedezar to Reception tablet, " + device.id)))
        << screen->report();
    // The keyboard is still in the search field after typing: Down moves on to the result and
    // Return opens it.
    ASSERT_TRUE(screen->xdotool({"key", "Down", "Return"}));

    const std::optional<QProcessEnvironment> viewerWindow = waitForViewerWindow();
    ASSERT_TRUE(viewerWindow) << screen->report() << transcripts();
    EXPECT_EQ(viewerWindow->value("NORVU_ZEDEZAR_VIEWER_TARGET_ID"), device.id);
    EXPECT_EQ(viewerWindow->value("NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL"), "1");
    EXPECT_TRUE(device.waitForControlChannel()) << device.transcript().toStdString();
}

// Switching to another program takes the focus from the window, not from the field: the edit is
// still there on coming back.
TEST_F(MainWindowTest, AnUnappliedBrokerEditOutlastsSwitchingToAnotherProgram) {
    const Selector brokerField{"--role", "text", "--name", "WebSocket URL"};
    const QString edit = QStringLiteral("ws://10.77.1.2:9999/ws");
    // The X window of the program, needed later to hand the focus back to it.
    const std::optional<QString> mainWindow = screen->windowOf(host->pid());
    ASSERT_TRUE(mainWindow);
    // Tall enough for the opened broker card.
    ASSERT_TRUE(screen->placeWindow(host->pid(), QRect(0, 0, 1280, 1060))) << screen->report();
    ASSERT_TRUE(screen->click(named("Zedezarion broker"))) << screen->report();
    ASSERT_TRUE(screen->typeInto(brokerField, edit)) << screen->report();
    // Establishes that the edit arrived, so that a difference at the end can only come from the
    // switching.
    ASSERT_EQ(screen->text(brokerField), edit) << screen->report();

    // The -name option sets the name that the --classname search below looks for. The variable
    // keeps the process in hand until the test ends.
    const auto other = machines->start("host", {"xmessage", "-name", "elsewhere", "elsewhere"});
    std::optional<QString> otherWindow;
    // The search prints nothing until the new window exists, so it is repeated.
    ASSERT_TRUE(test::waitUntil([&] {
        const QString found =
            machines->run("host", {"xdotool", "search", "--classname", "elsewhere"}).out.trimmed();
        // The search may list several windows, one a line; the first is enough.
        if (!found.isEmpty()) {
            otherWindow = found.section('\n', 0, 0);
        }
        return otherWindow.has_value();
    }));
    // The field has the keyboard only while its window does.
    ASSERT_TRUE(screen->find(brokerField + Selector{"--state", "focused"})) << screen->report();
    ASSERT_TRUE(screen->xdotool({"windowfocus", "--sync", *otherWindow}));
    // Proves that the focus really left. Without this step the test could pass with no switch
    // having taken place.
    ASSERT_TRUE(screen->find(brokerField + Selector{"--not-state", "focused"})) << screen->report();
    ASSERT_TRUE(screen->xdotool({"windowfocus", "--sync", *mainWindow}));
    ASSERT_TRUE(screen->find(brokerField + Selector{"--state", "focused"})) << screen->report();
    EXPECT_EQ(screen->text(brokerField), edit) << screen->report();
}

// A button with the focus is pressed by Enter, as by Space.
TEST_F(MainWindowTest, EnterPressesTheFocusedButton) {
    ASSERT_TRUE(screen->typeInto(remoteIdField, viewerId)) << screen->report();
    ASSERT_TRUE(screen->typeInto(remotePasswordField, "secret")) << screen->report();
    // Tabbed on from the password field, past its show/hide button.
    const Selector focusedButton{
        "--name", "Request secure connection", "--state", "focused", "--timeout", "2"};
    // The loop stops at the button, as one more Tab would leave it again. The selector's own
    // timeout of 2 keeps each miss short.
    bool focused = false;
    for (int tabs = 0; tabs < 3 && !focused; ++tabs) {
        ASSERT_TRUE(screen->xdotool({"key", "Tab"}));
        focused = screen->find(focusedButton).has_value();
    }
    // Return pressed anywhere else would say nothing about this button.
    ASSERT_TRUE(focused) << screen->report();
    ASSERT_TRUE(screen->xdotool({"key", "Return"}));
    const std::optional<QProcessEnvironment> viewerWindow = waitForViewerWindow();
    ASSERT_TRUE(viewerWindow) << screen->report() << transcripts();
    EXPECT_EQ(viewerWindow->value("NORVU_ZEDEZAR_VIEWER_TARGET_ID"), viewerId);
}

TEST_F(MainWindowTest, AnIncomingRequestIsVerifiedApprovedAndStoppedInTheWindow) {
    // The ID is escaped to be matched literally, and \W* allows characters other than letters,
    // digits and underscores between it and the words.
    const Selector requester{
        "--role", "label", "--name-matches",
        QRegularExpression::escape(viewerId) + "\\W* wants to view and control your screen"};

    // A real viewer proves the password within a fraction of a second, too soon to see the
    // request unverified; a requester that never answers the challenge holds it there.
    auto silent = machines->start("viewer", {NORVU_CLI_PATH, "probe-broker", hostAddressBrokerUrl,
                                             "--mode", "viewer", "--device-id", viewerId});
    ASSERT_TRUE(silent->waitForLine("^registered in ")) << silent->transcript().toStdString();
    // One JSON message on one line; the target's quote and brace are closed by the last piece.
    silent->write(R"({"type":"zedezar.request","targetId":")" + hostId.toUtf8() + "\"}\n");
    // The challenge shows that the request has reached the password check, where it stays because
    // the probe gives no answer.
    ASSERT_TRUE(silent->waitForLine("auth\\.challenge")) << silent->transcript().toStdString();
    EXPECT_TRUE(screen->find(named("Verifying connection request"))) << screen->report();
    EXPECT_TRUE(screen->find(requester)) << screen->report();
    EXPECT_TRUE(screen->find({"--name", "Start attended sharing", "--not-state", "enabled"}))
        << screen->report();
    // The viewer started next uses the same device ID, so the probe has to be gone first.
    silent->terminate();
    ASSERT_TRUE(silent->waitForExit().has_value());

    startViewer(hostId, hostPassword);
    ASSERT_TRUE(screen->find(named("Authenticated attended-support request")))
        << screen->report() << transcripts();
    EXPECT_TRUE(screen->find(requester)) << screen->report();
    ASSERT_NO_FATAL_FAILURE(approveAndAwaitVideo());
    // Without this the test would go on after a skip and look for a session that never began.
    if (IsSkipped()) {
        return;
    }
    EXPECT_TRUE(screen->gone(named("Start attended sharing"))) << screen->report();

    // Whoever watches is named beside the control that ends it; the viewer sees the end come
    // from this side.
    EXPECT_TRUE(
        screen->find({"--role", "label", "--name-matches",
                      "^Sharing with \\W*" + QRegularExpression::escape(viewerId) + "\\W*$"}))
        << screen->report();
    ASSERT_TRUE(screen->click({"--role", "push button", "--name", "Stop sharing"}))
        << screen->report();
    EXPECT_TRUE(
        viewer->waitForLine(notification("available", "ok", "Ready for secure connections")))
        << transcripts();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
    // The broker's log names the side that ended the session, which the viewer's own messages do
    // not show.
    EXPECT_TRUE(broker->errors().contains(" ended by " + hostId)) << transcripts();
    EXPECT_TRUE(screen->gone(named("Stop sharing"))) << screen->report();
    EXPECT_TRUE(screen->find(named("Ready for secure connections"))) << screen->report();
}

TEST_F(MainWindowTest, APermanentPasswordSetInTheWindowOpensARequestUntilSwitchedOff) {
    const QString permanent = QStringLiteral("permanent horse 1");
    const Selector toggle{"--role", "check box", "--name", "Allow a permanent password"};
    const Selector field{"--role", "password text", "--name", "Permanent password"};
    // The click alone does not show that the dialog is open, so success also needs its check box
    // to be found.
    const auto openSettings = [&] {
        return screen->click({"--role", "push button", "--name", "Unattended access settings"}) &&
               screen->find(toggle).has_value();
    };
    // Asks a separate command-line process, so the answer comes from what is stored and not from
    // what the window shows.
    const auto storedState = [&] {
        return machines->run("host", {NORVU_CLI_PATH, "unattended", "status"}).out;
    };

    ASSERT_TRUE(openSettings()) << screen->report();
    EXPECT_TRUE(screen->find(toggle + Selector{"--not-state", "checked"})) << screen->report();
    EXPECT_TRUE(screen->find(field + Selector{"--not-state", "enabled"})) << screen->report();
    ASSERT_TRUE(screen->click(toggle)) << screen->report();
    // The field is disabled until the box is checked, so the selector waits for the enabled state
    // before typing.
    ASSERT_TRUE(screen->typeInto(field + Selector{"--state", "enabled"}, permanent))
        << screen->report();
    ASSERT_TRUE(screen->click({"--role", "push button", "--name", "Save"})) << screen->report();
    // Said once it is stored.
    EXPECT_TRUE(screen->find(
        named("Unattended access saved. New requests may use your permanent password.")))
        << screen->report();
    EXPECT_EQ(storedState(), "Unattended access: enabled\nUnattended-access password: set\n");

    // The running program takes the new password at once.
    startViewer(hostId, permanent, {"--stats"});
    // The window tells which password was used as soon as the request is accepted; the line after
    // it checks that the request also counts as authenticated.
    ASSERT_TRUE(screen->find(named("Requested with your permanent password")))
        << screen->report() << transcripts();
    EXPECT_TRUE(screen->find(named("Authenticated attended-support request"))) << screen->report();
    ASSERT_NO_FATAL_FAILURE(approveAndAwaitVideo());
    if (IsSkipped()) {
        return;
    }
    ASSERT_TRUE(screen->click({"--role", "push button", "--name", "Stop sharing"}))
        << screen->report();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
    // The first session must be over before the settings are changed and the next request is made.
    ASSERT_TRUE(screen->find(named("Ready for secure connections"))) << screen->report();

    // Switched off in the dialog, the same password opens nothing, and the store keeps none.
    ASSERT_TRUE(openSettings()) << screen->report();
    // The dialog opened anew has to show the state saved earlier, not the unchecked state it had
    // at first.
    EXPECT_TRUE(screen->find(toggle + Selector{"--state", "checked"})) << screen->report();
    ASSERT_TRUE(screen->click(toggle)) << screen->report();
    EXPECT_TRUE(screen->find(field + Selector{"--not-state", "enabled"})) << screen->report();
    ASSERT_TRUE(screen->click({"--role", "push button", "--name", "Save"})) << screen->report();
    EXPECT_TRUE(
        screen->find(named("Unattended access switched off. The permanent password was removed.")))
        << screen->report();
    EXPECT_EQ(storedState(), "Unattended access: disabled\nUnattended-access password: not set\n");
    startViewer(hostId, permanent);
    // A refused password ends the viewer with code 2, unlike the 0 of a session that was stopped.
    // The error line can still be found after the exit.
    EXPECT_EQ(viewer->waitForExit(), 2) << transcripts();
    EXPECT_TRUE(viewer->waitForLine(notification("available", "error", "Incorrect password.")))
        << transcripts();
    // The refused attempt must leave the host ready for the next request.
    EXPECT_TRUE(screen->find(named("Ready for secure connections"))) << screen->report();
}

}  // namespace
}  // namespace norvu::e2e
