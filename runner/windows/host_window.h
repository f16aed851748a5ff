// The window a process of the program lives in, as Windows and the program's other processes see
// it: Qt's top-level window, placed and sized, marked with its role, activation time and (for a
// viewer) session state, titled after the session mode, with a title bar in the user's light or
// dark theme, and a minimised viewer hidden from the taskbar until it is asked for again. It takes
// session modes before its content exists, so that the first screen's first mode is never lost.
#pragma once

#include "window_control.h"
#include "window_mode.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QWidget>

#include <windows.h>

#include <string>

namespace norvu::windows_host {

class HostWindow : public QObject, public QAbstractNativeEventFilter {
  public:
    HostWindow(runner::WindowRole role, std::u16string baseTitle);
    ~HostWindow() override;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Shows the window at (10, 10), 1280 × 720 (in pixels at 96 DPI, frame included), marked for
    // the other processes and titled after the last mode applied. Once; the window must outlive
    // this.
    void show(QWidget& window);
    // Titles a viewer window after the mode and marks its session state, at once or when it is
    // shown; false for a main window.
    bool applyViewerSessionMode(runner::ViewerSessionMode mode);

  protected:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void _showMode();

    QWidget* _window = nullptr;  // none until shown
    HWND _handle = nullptr;      // the window's, once shown
    qt_host::WindowMode _mode;
};

}  // namespace norvu::windows_host
