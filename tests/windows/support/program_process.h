// One process of the Windows program, started the way Windows starts it, and its windows read
// from outside as another program of the desktop reads them.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvu::windows_host::testing {

using namespace std::chrono_literals;

// Variables set for a child alone (empty value: removed).
using Environment = std::vector<std::pair<std::wstring, std::wstring>>;

class ProgramProcess {
  public:
    explicit ProgramProcess(std::vector<std::wstring> arguments, Environment environment = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool started() const { return _process.hProcess != nullptr; }
    // Its top-level window, once it carries its role and has been shown; none before the timeout.
    HWND window(std::chrono::milliseconds timeout = 10s) const;
    // Its exit code once it has ended; none before the timeout.
    std::optional<DWORD> exitCode(std::chrono::milliseconds timeout = 10s) const;

  private:
    PROCESS_INFORMATION _process{};
    mutable HWND _window = nullptr;
};

// A file of the build's bin folder, beside the folder of the test executable.
std::wstring binPath(const std::wstring& name);
// The program in the build's bin folder.
std::wstring programPath();

inline constexpr const wchar_t* viewerFlag = L"--norvu-viewer-window";

// The remote devices tests/windows/with_peers.sh registered, each accepting control; their
// password is "pass " and their ID.
std::vector<std::wstring> remoteDevices();
// The launch environment of a viewer of the device on the loopback broker, with its password.
Environment viewerEnvironment(const std::wstring& name, const std::wstring& target);

// A program of the build's bin folder (norvu_cli.exe) with the given standard streams, which it
// inherits; killed if it still runs when this goes.
class ToolProcess {
  public:
    struct Streams {
        HANDLE input;
        HANDLE output;
        HANDLE error;
    };

    ToolProcess(const std::wstring& name, const std::vector<std::wstring>& arguments,
                Streams streams, const Environment& environment = {},
                const std::wstring& workingDirectory = {});
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool started() const { return _process.hProcess != nullptr; }
    HANDLE handle() const { return _process.hProcess; }
    // Its exit code once it has ended; none before the timeout.
    std::optional<DWORD> exitCode(std::chrono::milliseconds timeout = 30s) const;

  private:
    PROCESS_INFORMATION _process{};
};

struct ToolRun {
    std::optional<DWORD> exitCode;  // none when it did not end within 30 s
    std::string output;             // its standard output
};

// A program of the build's bin folder (norvu_cli.exe), run to its end.
ToolRun runTool(const std::wstring& name, const std::vector<std::wstring>& arguments,
                const Environment& environment = {}, const std::wstring& workingDirectory = {});

std::optional<std::uintptr_t> windowProperty(HWND window, std::string_view name);
std::wstring windowTitle(HWND window);

// Polls until the condition holds; whether it did before the timeout.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

}  // namespace norvu::windows_host::testing
