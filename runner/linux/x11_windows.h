// The program's top-level windows on X11, across its processes: the marks a window carries as
// window properties (role, activation, session state), the lookup over the screen's top-level
// windows, and bringing one forward, with or without a window manager.
#pragma once

#include "window_control.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu::linux_host {

class X11Windows {
  public:
    // On the display the application's windows live on; none when it does not use X11.
    static std::optional<X11Windows> ofApplication();

    explicit X11Windows(xcb_connection_t* connection);

    // Sets the role, and the activation to now.
    void markCreated(xcb_window_t window, runner::WindowRole role);
    void markActivated(xcb_window_t window);
    void markViewerState(xcb_window_t window, runner::ViewerState state);
    runner::WindowMarks marksOf(xcb_window_t window);
    // Asks window managers that honour the hint for a dark or a light title bar.
    void markThemeVariant(xcb_window_t window, bool dark);

    // The program's window that a lookup for the role chooses, in any of its processes.
    std::optional<xcb_window_t> find(runner::WindowRole role);
    // Maps, raises and activates it; whether it still existed.
    bool bringForward(xcb_window_t window);

    // Finds and brings forward; whether a window came forward.
    bool activate(runner::WindowRole role);

  private:
    xcb_atom_t _atom(std::string_view name);
    void _setCardinals(xcb_window_t window, std::string_view property,
                       const std::vector<std::uint32_t>& values);
    std::optional<std::vector<std::uint32_t>> _cardinals(xcb_window_t window,
                                                         std::string_view property);
    std::optional<std::string> _text(xcb_window_t window, std::string_view property);
    std::vector<xcb_window_t> _topLevelWindows();
    bool _isOurs(xcb_window_t window);
    bool _hasWindowManager();

    xcb_connection_t* _connection;
    xcb_window_t _root;
};

// Milliseconds of the system's monotonic clock, the same in every process.
std::uint64_t monotonicMs();

}  // namespace norvu::linux_host
