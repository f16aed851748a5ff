// The program on Linux: the role from the arguments, one main window per login session and
// display (a second main start brings the current remote session's window, or else the main
// window, forward and ends), the window the application's first screen lives in, and the event
// loop.
#include "main/main.h"
#include "activation_token.h"
#include "desktop_identity.h"
#include "host_window.h"
#include "platform/method_channel_messenger.h"
#include "program_help.h"
#include "single_instance.h"
#include "window_control_channel.h"
#include "window_titles.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace norvu;

std::vector<std::string> utf8(const QStringList& arguments) {
    std::vector<std::string> converted;
    for (const QString& argument : arguments) {
        converted.push_back(argument.toStdString());
    }
    return converted;
}

std::u16string environmentText(const char* name) {
    return qEnvironmentVariable(name).toStdU16String();
}

// Brings the instance that holds the lock forward; it may still be starting.
void handOver(const std::function<bool(runner::WindowRole)>& activate) {
    runner::handOver(
        [&] { return activate(runner::WindowRole::viewer); },
        [&] { return activate(runner::WindowRole::main); },
        [](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); });
}

// On Wayland the token that lets this process focus another's window: the launcher's, else the
// compositor's.
std::string activationToken(const std::optional<std::string>& startupToken) {
    return startupToken ? *startupToken : linux_host::requestActivationToken().value_or("");
}

// Qt aborts the process when it cannot reach a display; this program says why and ends with 1.
void endWhenNoWindowCanBeMade(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "norvu_zedezar: %s\n", qPrintable(message));
    if (type == QtFatalMsg) {
        std::_Exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> exitCode = linux_host::answerHelpOrVersion(argc, argv)) {
        return *exitCode;
    }
    const std::optional<std::string> startupToken = linux_host::startupActivationToken();
    const QtMessageHandler usual = qInstallMessageHandler(endWhenNoWindowCanBeMade);
    QApplication application(argc, argv);
    qInstallMessageHandler(usual);
    linux_host::applyDesktopIdentity();
    const QStringList arguments = QApplication::arguments();
    const runner::WindowRole role = runner::roleFromArguments(utf8(arguments.mid(1)));

    // The program's other windows, through X11 properties or, on Wayland, the session bus; none
    // when neither can be had.
    std::optional<linux_host::X11Windows> windows = linux_host::X11Windows::ofApplication();
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
    std::optional<linux_host::SessionBusWindows> busWindows =
        wayland ? linux_host::SessionBusWindows::ofSession() : std::nullopt;

    std::optional<linux_host::SingleInstanceLock> lock;
    if (role == runner::WindowRole::main) {
        lock.emplace(wayland ? QStringLiteral("wayland-") + qEnvironmentVariable("WAYLAND_DISPLAY")
                             : qEnvironmentVariable("DISPLAY", QGuiApplication::platformName()));
        if (lock->outcome() == linux_host::SingleInstanceLock::Outcome::heldElsewhere) {
            if (windows) {
                handOver([&](runner::WindowRole wanted) { return windows->activate(wanted); });
            } else if (busWindows) {
                const std::string token = activationToken(startupToken);
                handOver(
                    [&](runner::WindowRole wanted) { return busWindows->activate(wanted, token); });
            }
            return 0;
        }
    }

    const std::u16string baseTitle =
        role == runner::WindowRole::viewer
            ? runner::viewerBaseTitle(environmentText("NORVU_ZEDEZAR_VIEWER_NAME"),
                                      environmentText("NORVU_ZEDEZAR_VIEWER_TARGET_ID"))
            : std::u16string(runner::programTitle);
    // The channel is served before the first screen is built: a viewer's screen tells its first
    // mode while it is being built.
    linux_host::HostWindow host(role, baseTitle);
    qt_host::serveWindowControl(
        MethodChannelMessenger::instance(),
        std::make_shared<runner::WindowControlHandler>(
            [&windows, &busWindows] {
                if (windows) {
                    return windows->activate(runner::WindowRole::viewer);
                }
                return busWindows &&
                       busWindows->activate(runner::WindowRole::viewer, activationToken({}));
            },
            [&host](runner::ViewerSessionMode mode) { return host.applyViewerSessionMode(mode); }));
    const std::unique_ptr<QWidget> window = norvu::main(arguments);
    host.show(*window);
    return QApplication::exec();
}
