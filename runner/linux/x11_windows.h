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
#include <unordered_map>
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
    // Asks window managers that honour the hint for a dark or a light title bar.
    void markThemeVariant(xcb_window_t window, bool dark);

    // Brings forward the program's window, in any of its processes, that a lookup for the role
    // chooses; whether one came forward.
    bool activate(runner::WindowRole role);

  private:
    std::optional<xcb_window_t> _find(runner::WindowRole role);
    runner::WindowMarks _marksOf(xcb_window_t window);
    // Maps, raises and activates it; whether it still existed.
    bool _bringForward(xcb_window_t window);
    // Interned once per name: a lookup reads several properties of every top-level window.
    xcb_atom_t _atom(const std::string& name);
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
    std::unordered_map<std::string, xcb_atom_t> _atoms;
};

}  // namespace norvu::linux_host
