#include "program_process.h"

#include "window_control.h"

namespace norvu::windows_host::testing {
namespace {

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK findProgramWindow(HWND window, LPARAM search) {
    auto& wanted = *reinterpret_cast<WindowSearch*>(search);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == wanted.processId && windowProperty(window, runner::roleProperty) &&
        IsWindowVisible(window)) {
        wanted.found = window;
        return FALSE;
    }
    return TRUE;
}

std::wstring quoted(const std::wstring& argument) {
    return L"\"" + argument + L"\"";
}

}  // namespace

std::wstring programPath() {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"..\\bin\\norvu_zedezar.exe";
}

ProgramProcess::ProgramProcess(std::vector<std::wstring> arguments,
                               std::vector<std::pair<std::wstring, std::wstring>> environment) {
    std::wstring commandLine = quoted(programPath());
    for (const auto& argument : arguments) {
        commandLine += L" " + quoted(argument);
    }
    // Inherited by the child, then put back.
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
    for (const auto& [name, value] : environment) {
        std::wstring old(32767, L'\0');
        const DWORD length = GetEnvironmentVariableW(name.c_str(), old.data(), 32767);
        saved.emplace_back(name, length == 0 ? std::nullopt : std::optional(old.substr(0, length)));
        SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &_process)) {
        _process = {};
    }
    for (const auto& [name, value] : saved) {
        SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
}

ProgramProcess::~ProgramProcess() {
    if (!started()) {
        return;
    }
    if (!exitCode(0ms)) {
        if (_window != nullptr) {
            PostMessageW(_window, WM_CLOSE, 0, 0);
        }
        if (!exitCode(5s)) {
            TerminateProcess(_process.hProcess, 1);
            WaitForSingleObject(_process.hProcess, 5000);
        }
    }
    CloseHandle(_process.hThread);
    CloseHandle(_process.hProcess);
}

HWND ProgramProcess::window(std::chrono::milliseconds timeout) const {
    if (_window != nullptr) {
        return _window;
    }
    WindowSearch search{_process.dwProcessId, nullptr};
    eventually(
        [&] {
            EnumWindows(findProgramWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeout);
    _window = search.found;
    return _window;
}

std::optional<DWORD> ProgramProcess::exitCode(std::chrono::milliseconds timeout) const {
    if (WaitForSingleObject(_process.hProcess, static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(_process.hProcess, &code);
    return code;
}

std::optional<std::uintptr_t> windowProperty(HWND window, std::string_view name) {
    const auto value = reinterpret_cast<std::uintptr_t>(
        GetPropW(window, std::wstring(name.begin(), name.end()).c_str()));
    return value == 0 ? std::nullopt : std::optional(value);
}

std::wstring windowTitle(HWND window) {
    std::wstring title(1024, L'\0');
    title.resize(GetWindowTextW(window, title.data(), 1024));
    return title;
}

}  // namespace norvu::windows_host::testing
