// The program on Linux: the role from the arguments, one main window per login session and
// display (a second main start brings the current remote session's window, or else the main
// window, forward and ends), the window the application's first screen lives in, and the event
// loop.
#include "activation_token.h"
#include "desktop_identity.h"
#include "desktop_windows.h"
#include "linux_host_window.h"
#include "program_help.h"
#include "program_start.h"
#include "single_instance.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace norvu;

// The display the main window is single on.
QString displayName() {
    return QGuiApplication::platformName() == QLatin1String("wayland")
               ? QStringLiteral("wayland-") + qEnvironmentVariable("WAYLAND_DISPLAY")
               : qEnvironmentVariable("DISPLAY", QGuiApplication::platformName());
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
    qt_host::startMediaForAViewer(argc, argv);
    const std::optional<std::string> startupToken = linux_host::startupActivationToken();
    const QtMessageHandler usual = qInstallMessageHandler(endWhenNoWindowCanBeMade);
    QApplication application(argc, argv);
    qInstallMessageHandler(usual);
    linux_host::applyDesktopIdentity();
    const QStringList arguments = QApplication::arguments();
    const runner::WindowRole role = qt_host::roleOf(arguments);
    const std::unique_ptr<linux_host::DesktopWindows> windows =
        linux_host::DesktopWindows::ofApplication();

    std::optional<linux_host::SingleInstanceLock> lock;
    if (role == runner::WindowRole::main) {
        lock.emplace(displayName());
        if (lock->outcome() == linux_host::SingleInstanceLock::Outcome::heldElsewhere) {
            if (windows) {
                windows->handOver(startupToken);
            }
            return 0;
        }
    }

    linux_host::LinuxHostWindow host(role, qt_host::baseTitleOf(role), windows.get());
    return qt_host::runApplication(host, arguments, [&windows] {
        return windows && windows->activate(runner::WindowRole::viewer);
    });
}
