// What the program's windows agree on across processes and hosts: the role a process plays, the
// values its window carries for others to find it, which window a lookup chooses, how a second
// main start hands over, and the window-control channel's replies. Plain C++, shared by the Linux
// and Windows hosts; the hosts supply the windows and the channel's bytes.
#pragma once

#include "base/window_control_protocol.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace norvu::runner {

enum class WindowRole : std::uint32_t { main = 1, viewer = 2 };

inline constexpr std::string_view viewerWindowFlag = "--norvu-viewer-window";

// Viewer when any argument is the flag exactly; main otherwise.
WindowRole roleFromArguments(const std::vector<std::string>& arguments);

enum class ViewerSessionMode { interactive, viewOnly, connecting, inactive };

// The mode a wire text names, compared exactly; none for any other text.
std::optional<ViewerSessionMode> viewerSessionModeFromText(std::string_view text);

// A viewer window's session state as other processes read it.
enum class ViewerState : std::uint32_t { live = 1, inactive = 2 };
ViewerState viewerStateOf(ViewerSessionMode mode);

// The names of the values a window carries (as window properties).
inline constexpr std::string_view roleProperty = "NorvuZedezar.WindowRole.09C7A15E";
inline constexpr std::string_view activationProperty = "NorvuZedezar.Activation.09C7A15E";
inline constexpr std::string_view viewerStateProperty = "NorvuZedezar.ViewerState.09C7A15E";

// The activation value for a tick count in milliseconds: never 0, which reads as "not set".
inline std::uint64_t activationStamp(std::uint64_t tickMs) {
    return tickMs == 0 ? 1 : tickMs;
}

// A top-level window of this program, as the lookup reads it; absent values were never set.
struct WindowMarks {
    std::optional<std::uint64_t> role;
    std::optional<std::uint64_t> activation;
    std::optional<std::uint64_t> viewerState;
};

// Of the windows (already known to be this program's), the index of the one a lookup for the role
// brings forward: main windows, or viewer windows whose session is not inactive; the greatest
// activation, the first of equals. None when no window qualifies.
std::optional<std::size_t> chooseWindow(const std::vector<WindowMarks>& windows, WindowRole wanted);

// A second main start's hand-over: the current viewer window, else the main window, tried once
// and then up to 20 more times 50 ms apart until one comes forward. Whether one did.
inline constexpr int handOverRetries = 20;
inline constexpr std::chrono::milliseconds handOverInterval{50};
bool handOver(const std::function<bool()>& activateCurrentViewer,
              const std::function<bool()>& activateMain,
              const std::function<void(std::chrono::milliseconds)>& sleep);

// The window-control channel's calls and replies, decoded by the host.
struct NoArgument {};
struct OtherArgument {};  // a number, list, map or anything else that is not a text
using MethodArgument = std::variant<NoArgument, std::string, OtherArgument>;

struct SuccessReply {
    bool value;
};
struct ErrorReply {
    std::string code;
    std::string message;
};
struct NotImplementedReply {};
using MethodReply = std::variant<SuccessReply, ErrorReply, NotImplementedReply>;

class WindowControlHandler {
  public:
    WindowControlHandler(std::function<bool()> activateCurrentViewer,
                         std::function<bool(ViewerSessionMode)> applyViewerSessionMode);

    MethodReply handle(std::string_view method, const MethodArgument& argument) const;

  private:
    std::function<bool()> _activateCurrentViewer;
    std::function<bool(ViewerSessionMode)> _applyViewerSessionMode;
};

}  // namespace norvu::runner
