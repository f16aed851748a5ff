// The window a process of the program lives in, as the desktop and the program's other processes
// see it: created at its place and size, marked with its role, activation and (for a viewer)
// session state, titled after the session mode, and a minimised viewer withdrawn until it is
// asked for again. It takes session modes before its content exists, so that the first screen's
// first mode is never lost.
#pragma once

#include "desktop_colour_scheme.h"
#include "session_bus_windows.h"
#include "window_control.h"
#include "window_mode.h"
#include "x11_windows.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace norvu::linux_host {

class HostWindow : public QObject, public QAbstractNativeEventFilter {
  public:
    HostWindow(runner::WindowRole role, std::u16string baseTitle);
    ~HostWindow() override;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Shows the window at (10, 10), 1280 × 720, marked for the other processes and titled after
    // the last mode applied. Once; the window must outlive this.
    void show(QWidget& window);
    // Titles a viewer window after the mode and marks its session state, at once or when it is
    // shown; false for a main window.
    bool applyViewerSessionMode(runner::ViewerSessionMode mode);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void _showMode();
    // Brought forward by another process on Wayland, focused with its token where it has one.
    bool _bringForward(const QString& activationToken);

    QWidget* _window = nullptr;  // none until shown
    qt_host::WindowMode _mode;
    std::optional<X11Windows> _x11;  // none when the application does not run on X11
    // On Wayland, what the other processes read of this window; none elsewhere, and until shown.
    std::unique_ptr<SessionBusWindow> _busWindow;
    std::unique_ptr<DesktopColourScheme> _colourScheme;  // none until shown
};

}  // namespace norvu::linux_host
