// The Windows program's entry: one process per window, a main window at most once per logon
// session (a second start brings the running one's current viewer, or else its main window,
// forward and ends), any number of viewers, each the application in a window of Qt's.
// Qt's entry point (its WinMain) calls the program's main by the name qMain, which its headers
// would make of every "main" here: the application's entry and the main role included. Its
// headers come first, so that nothing after them is renamed.
#include <QApplication>
#undef main

#include "platform/windows/named_mutex.h"
#include "platform/windows/own_library_settings.h"
#include "platform/windows/platform_hardware_identity_provider.h"
#include "program_start.h"
#include "program_windows.h"
#include "windows_host_window.h"

#include <windows.h>

#include <io.h>
#include <cstdio>
#include <iostream>

namespace {

using namespace norvu;

constexpr const wchar_t* mainWindowMutexName = L"Local\\NorvuZedezar.MainWindow.09C7A15E";

// Output is only wanted under a debugger or from a console that started the program.
void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* stream = nullptr;
        freopen_s(&stream, "CONOUT$", "w", stdout);
        freopen_s(&stream, "CONOUT$", "w", stderr);
        return;
    }
    if (!IsDebuggerPresent() || !AllocConsole()) {
        return;
    }
    FILE* stream = nullptr;
    freopen_s(&stream, "CONOUT$", "w", stdout);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), _fileno(stderr));
    }
    std::ios::sync_with_stdio();
}

int run(int argc, char** argv) {
    useOnlyOwnLibrarySettings();
    qt_host::startMediaForAViewer(argc, argv);
    attachConsole();
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const runner::WindowRole role = qt_host::roleOf(arguments);

    // Viewers never touch it, so they neither wait for nor block a main window.
    std::optional<NamedMutex> mutex;
    if (role == runner::WindowRole::main) {
        mutex.emplace(mainWindowMutexName);
        if (mutex->heldElsewhere()) {
            runner::handOver(windows_host::ActivateCurrentViewerWindow,
                             windows_host::ActivateMainWindow,
                             [](std::chrono::milliseconds interval) {
                                 Sleep(static_cast<DWORD>(interval.count()));
                             });
            return 0;
        }
    }

    // PowerShell takes its time while the window is built, which needs no identity.
    PlatformHardwareIdentityProvider::readAhead();
    windows_host::WindowsHostWindow host(role, qt_host::baseTitleOf(role));
    return qt_host::runApplication(host, arguments, windows_host::ActivateCurrentViewerWindow);
}

}  // namespace

int qMain(int argc, char** argv) {
    const NamedMutex running(runningProgramMutexName);
    return run(argc, argv);
}
