/*
 * Keeps small numbers on top-level windows as window properties, so that another process of the
 * program can read them from a window handle alone. A lookup lists the desktop's top-level
 * windows, keeps those of this program, reads their marks and leaves the choice to
 * runner::chooseWindow. The chosen window is shown, raised and stamped with a new activation time,
 * which the next lookup reads. The windows themselves hold the shared state; the only thing cached
 * here is this process's own executable path.
 */
#include "program_windows.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu::windows_host {
namespace {

// The property names are ASCII.
std::wstring propertyName(std::string_view name) {
    return {name.begin(), name.end()};
}

// The number itself sits in the property's handle slot, so there is nothing to free. Setting a
// name again replaces its value.
void setMark(HWND window, std::string_view name, std::uint64_t value) {
    SetPropW(window, propertyName(name).c_str(),
             reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)));
}

// No value is ever 0, so 0 means the property was never set.
std::optional<std::uint64_t> mark(HWND window, std::string_view name) {
    const auto value =
        reinterpret_cast<std::uintptr_t>(GetPropW(window, propertyName(name).c_str()));
    return value == 0 ? std::nullopt : std::optional<std::uint64_t>(value);
}

constexpr DWORD maxOwnPathUnits = 32767;
constexpr DWORD maxImagePathUnits = 32768;

// Read once; none when it cannot be read whole.
const std::optional<std::wstring>& ownImagePath() {
    // Initialised on the first call, once even if threads race; a failure is kept just as a path
    // is.
    static const std::optional<std::wstring> path = []() -> std::optional<std::wstring> {
        std::wstring buffer(maxOwnPathUnits, L'\0');
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), maxOwnPathUnits);
        // A path that does not fit is cut and reported with the buffer's full size, so a length of
        // 32767 means truncated and 32766 is the longest accepted.
        if (length == 0 || length >= maxOwnPathUnits) {
            return std::nullopt;
        }
        buffer.resize(length);
        return buffer;
    }();
    return path;
}

std::optional<std::wstring> imagePathOf(DWORD processId) {
    // The limited right is enough to ask for the image path and can be granted where full query
    // access is refused.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        return std::nullopt;
    }
    std::wstring buffer(maxImagePathUnits, L'\0');
    // Goes in as the buffer's capacity and comes out as the path's length without its terminator.
    DWORD length = maxImagePathUnits;
    const BOOL read = QueryFullProcessImageNameW(process, 0, buffer.data(), &length);
    CloseHandle(process);
    if (!read) {
        return std::nullopt;
    }
    buffer.resize(length);
    return buffer;
}

// The LPARAM carries the address of the caller's vector, which outlives the call because
// EnumWindows returns only after the last callback. Returning TRUE keeps the enumeration going.
BOOL CALLBACK collectWindow(HWND window, LPARAM windows) {
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

HWND findWindow(runner::WindowRole wanted) {
    std::vector<HWND> all;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&all));
    std::vector<HWND> candidates;
    std::vector<runner::WindowMarks> marks;
    for (HWND window : all) {
        // A window can be destroyed between the enumeration and this check.
        if (!IsWindow(window) || !isSameProgram(window)) {
            continue;
        }
        // Both vectors grow together, so the index chosen from the marks also names the window.
        candidates.push_back(window);
        marks.push_back({mark(window, runner::roleProperty),
                         mark(window, runner::activationProperty),
                         mark(window, runner::viewerStateProperty)});
    }
    const auto chosen = runner::chooseWindow(marks, wanted);
    return chosen ? candidates[*chosen] : nullptr;
}

bool bringForward(HWND window) {
    if (window == nullptr || !IsWindow(window)) {
        return false;
    }
    // Restoring also shows a minimised viewer that hid itself.
    ShowWindowAsync(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    // Windows lets a thread take the foreground only while it shares the foreground's input.
    const DWORD ownThread = GetCurrentThreadId();
    HWND foreground = GetForegroundWindow();
    const DWORD foregroundThread =
        foreground == nullptr ? 0 : GetWindowThreadProcessId(foreground, nullptr);
    // A thread cannot attach to itself, and without a foreground window there is nothing to attach
    // to.
    const bool attached = foregroundThread != 0 && foregroundThread != ownThread &&
                          AttachThreadInput(ownThread, foregroundThread, TRUE);
    BringWindowToTop(window);
    SetForegroundWindow(window);
    SetActiveWindow(window);
    // Undone only if it was done; otherwise the two threads would go on sharing one input queue.
    if (attached) {
        AttachThreadInput(ownThread, foregroundThread, FALSE);
    }
    // Stamped whether or not Windows granted the foreground; the result only says that the window
    // still exists.
    markActivated(window);
    return IsWindow(window) != FALSE;
}

}  // namespace

void markCreated(HWND window, runner::WindowRole role) {
    setMark(window, runner::roleProperty, static_cast<std::uint64_t>(role));
    markActivated(window);
    if (role == runner::WindowRole::viewer) {
        markViewerState(window, runner::ViewerState::inactive);
    }
}

void markActivated(HWND window) {
    // The tick count runs from system start, so stamps set by different processes can be compared.
    setMark(window, runner::activationProperty, runner::activationStamp(GetTickCount64()));
}

void markViewerState(HWND window, runner::ViewerState state) {
    setMark(window, runner::viewerStateProperty, static_cast<std::uint64_t>(state));
}

bool isSameProgram(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // The ID stays 0 when the handle no longer names a window.
    if (processId == 0) {
        return false;
    }
    if (processId == GetCurrentProcessId()) {
        return true;
    }
    // Without its own path the process recognises only its own windows, which the check above has
    // already accepted.
    const auto& own = ownImagePath();
    const auto other = own ? imagePathOf(processId) : std::nullopt;
    return other &&
           CompareStringOrdinal(other->c_str(), static_cast<int>(other->size()), own->c_str(),
                                static_cast<int>(own->size()), TRUE) == CSTR_EQUAL;
}

bool ActivateCurrentViewerWindow() {
    return bringForward(findWindow(runner::WindowRole::viewer));
}

bool ActivateMainWindow() {
    return bringForward(findWindow(runner::WindowRole::main));
}

}  // namespace norvu::windows_host
