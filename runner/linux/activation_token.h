// A Wayland activation token (xdg-activation): the compositor's leave for one program to bring a
// window of another process forward and focus it. A program started by a launcher is handed one;
// one that was not asks the compositor, which may then only mark the window as wanting attention.
#pragma once

#include <optional>
#include <string>

namespace norvu::linux_host {

// The token this process was started with (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID); none
// when there is none. Read before the toolkit starts, which takes it for its own first window.
std::optional<std::string> startupActivationToken();

// A new token from the compositor on WAYLAND_DISPLAY, for this program; none where the compositor
// offers no activation or cannot be reached.
std::optional<std::string> requestActivationToken();

}  // namespace norvu::linux_host
