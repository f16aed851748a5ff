#include "window_control.h"

#include <algorithm>

namespace norvu::runner {

WindowRole roleFromArguments(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), viewerWindowFlag) == arguments.end()
               ? WindowRole::main
               : WindowRole::viewer;
}

std::optional<ViewerSessionMode> viewerSessionModeFromText(std::string_view text) {
    if (text == window_control::interactiveModeText) {
        return ViewerSessionMode::interactive;
    }
    if (text == window_control::viewOnlyModeText) {
        return ViewerSessionMode::viewOnly;
    }
    if (text == window_control::connectingModeText) {
        return ViewerSessionMode::connecting;
    }
    if (text == window_control::inactiveModeText) {
        return ViewerSessionMode::inactive;
    }
    return std::nullopt;
}

ViewerState viewerStateOf(ViewerSessionMode mode) {
    return mode == ViewerSessionMode::inactive ? ViewerState::inactive : ViewerState::live;
}

std::optional<std::size_t> chooseWindow(const std::vector<WindowMarks>& windows,
                                        WindowRole wanted) {
    std::optional<std::size_t> chosen;
    for (std::size_t index = 0; index < windows.size(); ++index) {
        const WindowMarks& window = windows[index];
        // An unset role equals no number, so an unmarked window is skipped. An unset viewer state
        // differs from inactive, so such a viewer still qualifies.
        const bool kept = window.role == static_cast<std::uint64_t>(wanted) &&
                          (wanted == WindowRole::main ||
                           window.viewerState != static_cast<std::uint64_t>(ViewerState::inactive));
        // An unset activation counts as 0. The strict comparison keeps the earlier of equals:
        // activations 5, 9, 9 choose index 1.
        if (kept &&
            (!chosen || window.activation.value_or(0) > windows[*chosen].activation.value_or(0))) {
            chosen = index;
        }
    }
    return chosen;
}

bool handOver(const std::function<bool()>& activateCurrentViewer,
              const std::function<bool()>& activateMain,
              const std::function<void(std::chrono::milliseconds)>& sleep) {
    // One first try and 20 retries make 21 attempts with 20 sleeps of 50 ms, so about a second of
    // waiting at most.
    for (int attempt = 0; attempt <= handOverRetries; ++attempt) {
        if (attempt > 0) {
            sleep(handOverInterval);
        }
        // The main window is tried only when the viewer callback returns false, and this order
        // repeats on each attempt.
        if (activateCurrentViewer() || activateMain()) {
            return true;
        }
    }
    return false;
}

WindowControlHandler::WindowControlHandler(
    std::function<bool()> activateCurrentViewer,
    std::function<bool(ViewerSessionMode)> applyViewerSessionMode)
    : _activateCurrentViewer(std::move(activateCurrentViewer)),
      _applyViewerSessionMode(std::move(applyViewerSessionMode)) {}

MethodReply WindowControlHandler::handle(std::string_view method,
                                         const MethodArgument& argument) const {
    if (method == window_control::activateCurrentViewerMethod) {
        return SuccessReply{_activateCurrentViewer()};
    }
    if (method == window_control::setViewerSessionModeMethod) {
        const auto* text = std::get_if<std::string>(&argument);
        const auto mode = text ? viewerSessionModeFromText(*text) : std::nullopt;
        if (!mode) {
            return ErrorReply{"invalid_mode", "The viewer session mode is not supported."};
        }
        return SuccessReply{_applyViewerSessionMode(*mode)};
    }
    return NotImplementedReply{};
}

}  // namespace norvu::runner
