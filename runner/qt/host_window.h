// The window a process of the program lives in, as the desktop and the program's other processes
// see it: titled after the session mode, and for a viewer its session state marked for the
// others. It takes session modes before its content exists, so that the first screen's first
// mode is never lost. Each system's host places the window and keeps its marks.
#pragma once

#include "window_control.h"
#include "window_mode.h"

#include <QObject>
#include <QWidget>

#include <string>

namespace norvu::qt_host {

class HostWindow : public QObject {
  public:
    HostWindow(runner::WindowRole role, std::u16string baseTitle);
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Shows the window at (10, 10), 1280 × 720 as each system measures a window, marked for the
    // other processes and titled after the last mode applied. Once; the window must outlive this.
    void show(QWidget& window);
    // Titles a viewer window after the mode and marks its session state, at once or when it is
    // shown; false for a main window.
    bool applyViewerSessionMode(runner::ViewerSessionMode mode);

  protected:
    runner::WindowRole role() const { return _mode.role(); }
    QWidget* window() const { return _window; }  // none until shown

  private:
    // Places and marks the window before it shows.
    virtual void _prepare(QWidget& window) = 0;
    // Once it shows.
    virtual void _shown() {}
    // Of a viewer's window, once shown.
    virtual void _markViewerState(runner::ViewerState state) = 0;
    void _showMode();

    QWidget* _window = nullptr;
    WindowMode _mode;
};

}  // namespace norvu::qt_host
