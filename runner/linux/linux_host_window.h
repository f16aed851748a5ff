// The host window on a Linux desktop: at its place and size, marked for the program's other
// windows on this desktop, its title bar following the desktop's colour scheme where the desktop
// lets it, and a minimised viewer withdrawn until it is asked for again.
#pragma once

#include "desktop_colour_scheme.h"
#include "desktop_windows.h"
#include "host_window.h"

#include <memory>
#include <string>

namespace norvu::linux_host {

class LinuxHostWindow final : public qt_host::HostWindow {
  public:
    // windows: none where they cannot be had; they must outlive this.
    LinuxHostWindow(runner::WindowRole role, std::u16string baseTitle, DesktopWindows* windows);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void _prepare(QWidget& window) override;
    void _markViewerState(runner::ViewerState state) override;
    // Brought forward by another process, focused with its token where it has one.
    bool _bringForward(const QString& activationToken);

    DesktopWindows* _windows;
    std::unique_ptr<DesktopColourScheme> _colourScheme;  // none until shown
};

}  // namespace norvu::linux_host
