/*
 * Starts programs from the bin folder and observes them from outside through exit codes, captured
 * output, window titles and window properties. Both process classes build a quoted command line,
 * change this process's environment just around CreateProcessW, and keep the resulting handles; a
 * zeroed PROCESS_INFORMATION marks a failed launch. Their destructors end a child that still runs
 * before closing its handles. runTool builds on ToolProcess and adds a pipe that collects standard
 * output. The environment is shared by the whole process, so launches must not overlap on several
 * threads.
 */
#include "program_process.h"

#include "window_control.h"

#include <cstdlib>
#include <sstream>

namespace norvu::windows_host::testing {
namespace {

struct WindowSearch {
    DWORD processId;
    HWND found;
};

// EnumWindows calls this for top-level windows in turn. FALSE stops the enumeration at the first
// match, and TRUE moves on to the next window.
BOOL CALLBACK findProgramWindow(HWND window, LPARAM search) {
    auto& wanted = *reinterpret_cast<WindowSearch*>(search);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // A process can own other top-level windows, so the process ID alone is not enough. The role
    // property picks the right one, and the visibility test holds the search back until it has
    // been shown.
    if (processId == wanted.processId && windowProperty(window, runner::roleProperty) &&
        IsWindowVisible(window)) {
        wanted.found = window;
        return FALSE;
    }
    return TRUE;
}

// The quotes keep an argument with spaces, such as pass 123, in one piece, and let an empty
// argument still count as one.
std::wstring quoted(const std::wstring& argument) {
    return L"\"" + argument + L"\"";
}

// The environment variables set for this process while it lives (empty value: removed; the last
// of a name given twice wins), so that a child started meanwhile inherits them; then put back.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const Environment& environment) {
        for (const auto& [name, value] : environment) {
            // 32767 characters is the Windows limit for a variable with its terminator, so one
            // read is enough. The returned length excludes the terminator. A length of 0 is saved
            // as none, which the destructor turns into a removal.
            std::wstring old(32767, L'\0');
            const DWORD length = GetEnvironmentVariableW(name.c_str(), old.data(), 32767);
            _saved.emplace_back(name,
                                length == 0 ? std::nullopt : std::optional(old.substr(0, length)));
            // A null value removes the variable, whereas an empty string would define it as empty.
            SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
        }
    }
    // In reverse, so that a variable given twice gets its first value back.
    ~ScopedEnvironment() {
        // If A was "0" and is given as "1" and then "2", the saved values are "0" and "1". Going
        // backwards sets "1" first and "0" last; going forwards would leave "1" behind.
        for (auto saved = _saved.rbegin(); saved != _saved.rend(); ++saved) {
            SetEnvironmentVariableW(saved->first.c_str(),
                                    saved->second ? saved->second->c_str() : nullptr);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> _saved;
};

// The program comes first because CreateProcessW gets no separate application name here and takes
// it from the first token. C:\a b\x.exe with the argument -v becomes "C:\a b\x.exe" "-v".
std::wstring commandLineOf(const std::wstring& program,
                           const std::vector<std::wstring>& arguments) {
    std::wstring commandLine = quoted(program);
    for (const auto& argument : arguments) {
        commandLine += L" " + quoted(argument);
    }
    return commandLine;
}

std::optional<DWORD> exitCodeOf(HANDLE process, std::chrono::milliseconds timeout) {
    // A timeout of 0 only polls. The wait has to come before GetExitCodeProcess, which gives a
    // placeholder code for a process that is still running. A failed wait gives none, just as a
    // timeout does.
    if (WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

}  // namespace

std::wstring binPath(const std::wstring& name) {
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"..\\bin\\" + name;
}

std::wstring programPath() {
    return binPath(L"norvu_zedezar.exe");
}

std::vector<std::wstring> remoteDevices() {
    std::vector<std::wstring> devices;
    const char* list = std::getenv("NORVU_TEST_DEVICES");
    // An unset variable becomes an empty stream and so an empty list. Characters are widened one
    // by one, which keeps ASCII IDs intact.
    std::stringstream stream(list ? list : "");
    for (std::string device; std::getline(stream, device, ',');) {
        devices.emplace_back(device.begin(), device.end());
    }
    return devices;
}

Environment viewerEnvironment(const std::wstring& name, const std::wstring& target) {
    return {{L"NORVU_ZEDEZAR_VIEWER_NAME", name},
            {L"NORVU_ZEDEZAR_VIEWER_TARGET_ID", target},
            {L"NORVU_ZEDEZAR_VIEWER_BROKER_URL", L"ws://127.0.0.1:8787/ws"},
            {L"NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL", L"0"},
            {L"NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD", L"pass " + target}};
}

ProgramProcess::ProgramProcess(std::vector<std::wstring> arguments, Environment environment) {
    std::wstring commandLine = commandLineOf(programPath(), arguments);
    const ScopedEnvironment scoped(environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it gets a mutable buffer. The null
    // environment gives the child a copy of the current one, which is why scoped must still be
    // alive here.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &_process)) {
        // Zeroed handles make started() false, so the destructor does not touch them.
        _process = {};
    }
}

ToolProcess::ToolProcess(const std::wstring& name, const std::vector<std::wstring>& arguments,
                         Streams streams, const Environment& environment,
                         const std::wstring& workingDirectory) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = streams.input;
    startup.hStdOutput = streams.output;
    startup.hStdError = streams.error;
    std::wstring commandLine = commandLineOf(binPath(name), arguments);
    const ScopedEnvironment scoped(environment);
    // Unlike the ProgramProcess launch, this one passes TRUE for handle inheritance. The three
    // stream handles must be inheritable themselves, and other inheritable handles of this process
    // reach the child too.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup,
                        &_process)) {
        _process = {};
    }
}

ToolProcess::~ToolProcess() {
    if (!started()) {
        return;
    }
    if (!exitCode(0ms)) {
        TerminateProcess(_process.hProcess, 1);
        // TerminateProcess returns before the process is gone, so the destructor waits for the
        // actual end, for at most 5 seconds.
        WaitForSingleObject(_process.hProcess, 5000);
    }
    CloseHandle(_process.hThread);
    CloseHandle(_process.hProcess);
}

std::optional<DWORD> ToolProcess::exitCode(std::chrono::milliseconds timeout) const {
    return exitCodeOf(_process.hProcess, timeout);
}

ToolRun runTool(const std::wstring& name, const std::vector<std::wstring>& arguments,
                const Environment& environment, const std::wstring& workingDirectory) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        return {};
    }
    // The child should get the write end alone. With a copy of the read end it would keep its own
    // pipe open and not notice that the reader had gone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    ToolRun run;
    {
        const ToolProcess tool(
            name, arguments,
            {GetStdHandle(STD_INPUT_HANDLE), writeEnd, GetStdHandle(STD_ERROR_HANDLE)}, environment,
            workingDirectory);
        // This copy must be closed after the launch, so that the child can inherit it, and before
        // the loop. While it stays open, ReadFile cannot report the end of the output and the loop
        // would not finish.
        CloseHandle(writeEnd);
        if (tool.started()) {
            char buffer[4096];
            DWORD read = 0;
            // Output is drained before waiting for the exit, because a child that fills the pipe
            // blocks until someone reads. The exit code's 30 seconds therefore start when the
            // output ends.
            while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) {
                run.output.append(buffer, read);
            }
            run.exitCode = tool.exitCode();
        }
    }
    CloseHandle(readEnd);
    return run;
}

ProgramProcess::~ProgramProcess() {
    if (!started()) {
        return;
    }
    if (!exitCode(0ms)) {
        // WM_CLOSE is posted only if an earlier window() call found the window. Without one, the
        // program still gets 5 seconds to end by itself before it is terminated.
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
    // A found window is kept for later calls and for the destructor. A search that timed out
    // leaves null, so the next call searches again.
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
    return exitCodeOf(_process.hProcess, timeout);
}

std::optional<std::uintptr_t> windowProperty(HWND window, std::string_view name) {
    const auto value = reinterpret_cast<std::uintptr_t>(
        GetPropW(window, std::wstring(name.begin(), name.end()).c_str()));
    // GetPropW gives null for a missing property, so a property stored as 0 also reads as none.
    return value == 0 ? std::nullopt : std::optional(value);
}

std::wstring windowTitle(HWND window) {
    std::wstring title(1024, L'\0');
    // The call returns the copied length, so the title shrinks to fit. Titles beyond 1023
    // characters are cut, and a window without one gives an empty string.
    title.resize(GetWindowTextW(window, title.data(), 1024));
    return title;
}

}  // namespace norvu::windows_host::testing
