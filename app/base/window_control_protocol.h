// The window-control channel between the application and the native program that hosts its
// windows: the channel's name, its methods, and the texts that name a viewer's session modes on
// it. Plain C++ without Qt, so that the native hosts' shared logic reads them from here too.
#pragma once

#include <string_view>

namespace norvu::window_control {

inline constexpr std::string_view channelName = "dud.uradadidirev/window_control";

inline constexpr std::string_view activateCurrentViewerMethod = "activateCurrentViewer";
inline constexpr std::string_view setViewerSessionModeMethod = "setViewerSessionMode";

// The argument of setViewerSessionMode, compared exactly.
inline constexpr std::string_view interactiveModeText = "interactive";
inline constexpr std::string_view viewOnlyModeText = "viewOnly";
inline constexpr std::string_view connectingModeText = "connecting";
inline constexpr std::string_view inactiveModeText = "inactive";

}  // namespace norvu::window_control
