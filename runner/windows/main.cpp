// The Windows program's entry: one process per window, a main window at most once per logon
// session (a second start brings the running one's window forward), any number of viewers.
#include "app_window.h"
#include "command_line.h"
#include "embedding.h"
#include "program_windows.h"
#include "window_control.h"
#include "window_titles.h"

#include <objbase.h>
#include <windows.h>

#include <io.h>
#include <cstdio>
#include <iostream>
#include <string>

namespace norvu::windows_host {
namespace {

constexpr const wchar_t* mainWindowMutexName = L"Local\\NorvuZedezar.MainWindow.09C7A15E";

// Output is only wanted under a debugger or from a console that started the program.
void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent() || !AllocConsole()) {
        return;
    }
    FILE* stream = nullptr;
    freopen_s(&stream, "CONOUT$", "w", stdout);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), _fileno(stderr));
    }
    std::ios::sync_with_stdio();
    resynchroniseOutputStreams();
}

// Absent, empty and unreadable all read as empty.
std::u16string environmentValue(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length == 0 || length >= size) {
        return {};
    }
    return {value.begin(), value.begin() + length};
}

int run() {
    EngineSettings settings = engineSettingsIn(L"data");
    std::vector<std::string> arguments = argumentsOf(GetCommandLineW());
    const bool isViewer = runner::roleFromArguments(arguments) == runner::WindowRole::viewer;

    // Viewers never touch it, so they neither wait for nor block a main window.
    HANDLE mutex = nullptr;
    if (!isViewer) {
        mutex = CreateMutexW(nullptr, FALSE, mainWindowMutexName);
        if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
            runner::handOver(ActivateCurrentViewerWindow, ActivateMainWindow,
                             [](std::chrono::milliseconds interval) {
                                 Sleep(static_cast<DWORD>(interval.count()));
                             });
            CloseHandle(mutex);
            return 0;
        }
    }
    const auto releaseMutex = [mutex] {
        if (mutex != nullptr) {
            CloseHandle(mutex);
        }
    };

    settings.entrypointArguments = std::move(arguments);
    const std::u16string baseTitle =
        isViewer ? runner::viewerBaseTitle(environmentValue(L"NORVU_ZEDEZAR_VIEWER_NAME"),
                                           environmentValue(L"NORVU_ZEDEZAR_VIEWER_TARGET_ID"))
                 : std::u16string(runner::programTitle);
    const std::u16string firstTitle =
        isViewer ? runner::viewerTitle(baseTitle, runner::ViewerSessionMode::connecting)
                 : baseTitle;
    AppWindow window(std::move(settings), isViewer, baseTitle);
    if (!window.CreateNativeWindow(windowText(firstTitle), {10, 10}, {1280, 720})) {
        releaseMutex();
        return 1;
    }
    window.SetQuitWhenClosed(true);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    releaseMutex();
    return 0;
}

}  // namespace
}  // namespace norvu::windows_host

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    norvu::windows_host::attachConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int exitCode = norvu::windows_host::run();
    CoUninitialize();
    return exitCode;
}
