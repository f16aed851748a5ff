// The host window on Windows: Qt's top-level window, placed and sized in pixels at 96 DPI, frame
// included, marked with its role, activation time and (for a viewer) session state, with a title
// bar in the user's light or dark theme, and a minimised viewer hidden from the taskbar until it
// is asked for again.
#pragma once

#include "host_window.h"

#include <QAbstractNativeEventFilter>

#include <windows.h>

#include <string>

namespace norvu::windows_host {

class WindowsHostWindow final : public qt_host::HostWindow, public QAbstractNativeEventFilter {
  public:
    WindowsHostWindow(runner::WindowRole role, std::u16string baseTitle);
    ~WindowsHostWindow() override;

  protected:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void _prepare(QWidget& window) override;
    void _shown() override;
    void _markViewerState(runner::ViewerState state) override;

    HWND _handle = nullptr;  // the window's, once shown
};

}  // namespace norvu::windows_host
