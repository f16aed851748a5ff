// The program's other windows on this desktop, across its processes: what this process's window
// tells them (its role, activation and session state), and bringing forward the one a lookup for
// a role chooses. X11 keeps such values as window properties; a Wayland desktop keeps none, so
// there the session bus carries them. One of the two, chosen once at start.
#pragma once

#include "window_control.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace norvu::linux_host {

class DesktopWindows {
  public:
    // Through X11 where the application runs on it, through the session bus on Wayland; none
    // when neither can be had.
    static std::unique_ptr<DesktopWindows> ofApplication();

    DesktopWindows() = default;
    virtual ~DesktopWindows() = default;
    DesktopWindows(const DesktopWindows&) = delete;
    DesktopWindows& operator=(const DesktopWindows&) = delete;

    // Marks this process's window with its role, activated now. When another process brings it
    // forward, bringForward shows it restored and focuses it, with the activation token that
    // process handed over (empty for none), and says whether the window still exists. Once; the
    // window must outlive this.
    virtual void publish(QWidget& window, runner::WindowRole role,
                         std::function<bool(const QString&)> bringForward) = 0;
    // Of this process's window, once published.
    virtual void markActivated() = 0;
    virtual void markViewerState(runner::ViewerState state) = 0;
    // Asks for a dark or a light title bar, where the desktop takes such a wish from a window.
    virtual void markThemeVariant(bool dark) = 0;

    // Brings forward the program's window, in any of its processes, that a lookup for the role
    // chooses; whether one came forward.
    bool activate(runner::WindowRole role);
    // A second main start's hand-over to the process that holds the main window, with the
    // activation token this process was started with, if any.
    void handOver(const std::optional<std::string>& startupToken);

  private:
    // The leave to focus another process's window, where the desktop wants one; empty elsewhere.
    virtual std::string _newActivationToken() = 0;
    virtual bool _activate(runner::WindowRole role, const std::string& activationToken) = 0;
};

}  // namespace norvu::linux_host
