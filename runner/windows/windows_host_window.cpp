#include "windows_host_window.h"

#include "program_windows.h"
#include "window_placement.h"

#include <QCoreApplication>

#include <windows.h>
// After windows.h, whose types they use.
#include <dwmapi.h>
#include <shellscalingapi.h>

namespace norvu::windows_host {

namespace {

// Not in every SDK's headers; the value Windows 10 20H1 and later read.
constexpr DWORD immersiveDarkModeAttribute = 20;

HWND handleOf(QWidget& window) {
    return reinterpret_cast<HWND>(window.winId());
}

// The title bar follows "AppsUseLightTheme", as Windows' own programs do.
void applySystemTheme(HWND window) {
    DWORD lightTheme = 0;
    DWORD size = sizeof lightTheme;
    if (RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size) != ERROR_SUCCESS) {
        return;
    }
    const BOOL dark = lightTheme == 0;
    DwmSetWindowAttribute(window, immersiveDarkModeAttribute, &dark, sizeof dark);
}

// At (10, 10), 1280 × 720 in pixels at 96 DPI, scaled to the DPI of the monitor there: the whole
// window, its frame included, as a Windows program places itself. Where that does not fit the
// monitor's work area (1280 × 720 at 150 % is larger than a 1920 × 1080 laptop screen less its
// taskbar), the window is fitted into it.
void place(HWND window) {
    HMONITOR monitor = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST);
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    UINT unused = 0;
    if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi, &unused) != S_OK) {
        dpi = USER_DEFAULT_SCREEN_DPI;
    }
    const auto scaled = [dpi](int length) {
        return static_cast<int>(length * dpi / USER_DEFAULT_SCREEN_DPI);
    };
    runner::PixelRect placed{scaled(10), scaled(10), scaled(10) + scaled(1280),
                             scaled(10) + scaled(720)};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        placed = runner::fitIntoWorkArea(
            placed, {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom});
    }
    SetWindowPos(window, nullptr, placed.left, placed.top, placed.width(), placed.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

WindowsHostWindow::WindowsHostWindow(runner::WindowRole role, std::u16string baseTitle)
    : HostWindow(role, std::move(baseTitle)) {}

WindowsHostWindow::~WindowsHostWindow() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void WindowsHostWindow::_prepare(QWidget& window) {
    _handle = handleOf(window);
    // Placed, so that Qt does not centre it when it shows it; the exact place follows then.
    window.move(10, 10);
    markCreated(_handle, role());
    applySystemTheme(_handle);
    // Only now: asking for the handle from inside the window's creation would create another.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void WindowsHostWindow::_shown() {
    place(_handle);
}

void WindowsHostWindow::_markViewerState(runner::ViewerState state) {
    markViewerState(_handle, state);
}

bool WindowsHostWindow::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "windows_generic_MSG") {
        return false;
    }
    const MSG* const msg = static_cast<const MSG*>(message);
    if (msg->hwnd != _handle) {
        return false;
    }
    switch (msg->message) {
        case WM_ACTIVATE:
            if (LOWORD(msg->wParam) != WA_INACTIVE) {
                markActivated(msg->hwnd);
            }
            return false;
        case WM_SIZE:
            // A minimised viewer leaves the taskbar too; the activation routines bring it back.
            if (role() == runner::WindowRole::viewer && msg->wParam == SIZE_MINIMIZED) {
                ShowWindow(msg->hwnd, SW_HIDE);
            }
            return false;
        case WM_SETTINGCHANGE:
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            applySystemTheme(msg->hwnd);
            return false;
        default:
            return false;
    }
}

}  // namespace norvu::windows_host
