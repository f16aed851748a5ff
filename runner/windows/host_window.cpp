#include "host_window.h"

#include "program_windows.h"
#include "window_titles.h"

#include <QCoreApplication>

#include <windows.h>
// After windows.h, whose types it uses.
#include <dwmapi.h>

namespace norvu::windows_host {

namespace {

// Not in every SDK's headers; the value Windows 10 20H1 and later read.
constexpr DWORD immersiveDarkModeAttribute = 20;

HWND handleOf(QWidget& window) {
    return reinterpret_cast<HWND>(window.winId());
}

// Qt reads "[*]" in a widget's title as the place of its modified-document mark and drops it;
// doubled, it stands for itself.
QString literalTitle(const std::u16string& title) {
    return QString::fromStdU16String(title).replace(QStringLiteral("[*]"),
                                                    QStringLiteral("[*][*]"));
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

}  // namespace

HostWindow::HostWindow(runner::WindowRole role, std::u16string baseTitle)
    : _role(role), _baseTitle(std::move(baseTitle)) {}

HostWindow::~HostWindow() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void HostWindow::show(QWidget& window) {
    Q_ASSERT(!_window);
    _window = &window;
    _window->move(10, 10);
    _window->resize(1280, 720);
    _handle = handleOf(*_window);
    markCreated(_handle, _role);
    applySystemTheme(_handle);
    // Only now: asking for the handle from inside the window's creation would create another.
    QCoreApplication::instance()->installNativeEventFilter(this);
    _showMode();
    _window->show();
}

bool HostWindow::applyViewerSessionMode(runner::ViewerSessionMode mode) {
    if (_role != runner::WindowRole::viewer) {
        return false;
    }
    _mode = mode;
    if (_window) {
        _showMode();
    }
    return true;
}

void HostWindow::_showMode() {
    if (_role != runner::WindowRole::viewer) {
        _window->setWindowTitle(literalTitle(_baseTitle));
        return;
    }
    // Until the application tells its mode, the session counts as not live.
    markViewerState(_handle, _mode ? runner::viewerStateOf(*_mode) : runner::ViewerState::inactive);
    _window->setWindowTitle(literalTitle(
        runner::viewerTitle(_baseTitle, _mode.value_or(runner::ViewerSessionMode::connecting))));
}

bool HostWindow::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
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
            if (_role == runner::WindowRole::viewer && msg->wParam == SIZE_MINIMIZED) {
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
