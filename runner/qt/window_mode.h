// What a window of the program shows of its session: its title, and for a viewer the session
// state other processes read, after the last mode the application told. Modes may come before
// the window exists; nothing is lost.
#pragma once

#include "window_control.h"

#include <QString>

#include <optional>
#include <string>

namespace norvu::qt_host {

class WindowMode {
  public:
    WindowMode(runner::WindowRole role, std::u16string baseTitle)
        : _role(role), _baseTitle(std::move(baseTitle)) {}

    runner::WindowRole role() const { return _role; }
    // Takes a viewer's new mode; false for a main window, which has none.
    bool apply(runner::ViewerSessionMode mode);
    // As Qt is to show it.
    QString title() const;
    // Until the application tells its mode, the session counts as not live.
    runner::ViewerState viewerState() const;

  private:
    const runner::WindowRole _role;
    const std::u16string _baseTitle;
    std::optional<runner::ViewerSessionMode> _mode;  // a viewer's last mode, none until one came
};

}  // namespace norvu::qt_host
