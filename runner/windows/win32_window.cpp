/*
 * Wraps one native top-level window per object and sends its messages to that object's virtual
 * handlers. CreateNativeWindow registers the shared window class when needed and passes the
 * object's address along; WindowProc stores it in the window on WM_NCCREATE and from then on
 * forwards messages to HandleWindowMessage. AttachContent comes after creation, since it needs the
 * window as parent. The object count and the registration flag are plain globals shared by all
 * objects, so these objects belong on one thread.
 */
#include "win32_window.h"

#include "embedding.h"

#include <dwmapi.h>

#include <string>

namespace norvu::windows_host {
namespace {

constexpr WORD programIconResource = 101;
// Not in every SDK's headers; the value Windows 10 20H1 and later read.
constexpr DWORD immersiveDarkModeAttribute = 20;

// Counts objects, not native windows: an object counts from its constructor on, even before it has
// created a window.
int liveWindowCount = 0;
bool windowClassRegistered = false;

// Drops the fraction: 101 at a scale of 1.25 gives 126, not 126.25.
int scaled(unsigned logical, double scale) {
    return static_cast<int>(logical * scale);
}

// Windows 10 before the Creators Update has no non-client DPI scaling.
void enableNonClientDpiScaling(HWND window) {
    // Looked up at run time, because a direct import would keep the program from starting where
    // the function does not exist.
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (user32 == nullptr) {
        return;
    }
    using EnableFunction = BOOL(WINAPI*)(HWND);
    if (auto enable = reinterpret_cast<EnableFunction>(
            reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")))) {
        enable(window);
    }
    FreeLibrary(user32);
}

}  // namespace

Win32Window::Win32Window() {
    ++liveWindowCount;
}

// A derived class's part is already gone here, so WM_DESTROY reaches this class's own handlers and
// not the overrides.
Win32Window::~Win32Window() {
    // Lowered first, so that destroying the last window also unregisters the class.
    --liveWindowCount;
    Destroy();
}

bool Win32Window::CreateNativeWindow(std::wstring_view title, Point origin, Size size) {
    // Lets the same object create a window again; it never holds two.
    Destroy();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // If registering fails the flag stays false, window creation then fails too, and the next call
    // tries again.
    if (!windowClassRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(programIconResource));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = windowClassName;
        windowClassRegistered = RegisterClassW(&windowClass) != 0;
    }
    const POINT point{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    // 96 DPI is a scale of 1, so on a 144 DPI monitor a logical 10 becomes 15 pixels.
    const double scale = monitorDpi(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST)) / 96.0;
    // A string_view need not end in a null character, which CreateWindowExW requires.
    const std::wstring text(title);
    HWND window =
        CreateWindowExW(0, windowClassName, text.c_str(), WS_OVERLAPPEDWINDOW,
                        scaled(origin.x, scale), scaled(origin.y, scale), scaled(size.width, scale),
                        scaled(size.height, scale), nullptr, nullptr, instance, this);
    if (window == nullptr) {
        return false;
    }
    applySystemTheme(window);
    // A subclass can still report failure here, although the native window exists by then.
    return OnWindowCreated();
}

void Win32Window::ShowNativeWindow() {
    ShowWindow(windowHandle, SW_SHOWNORMAL);
}

void Win32Window::SetQuitWhenClosed(bool quit) {
    quitWhenClosed = quit;
}

void Win32Window::AttachContent(HWND content) {
    contentHandle = content;
    SetParent(content, windowHandle);
    // Sized here as well, because WM_SIZE only arrives when the frame's size next changes.
    const RECT frame = GetClientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    SetFocus(content);
}

RECT Win32Window::GetClientArea() const {
    RECT frame{};
    GetClientRect(windowHandle, &frame);
    return frame;
}

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            // Cleared first, so that GetHandle() already gives null inside OnWindowDestroyed().
            windowHandle = nullptr;
            OnWindowDestroyed();
            if (quitWhenClosed) {
                PostQuitMessage(0);
            }
            return 0;
        case WM_DPICHANGED: {
            // Windows passes the rectangle that suits the new DPI; taking it over resizes the
            // window, and the resulting WM_SIZE fits the content.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            // WM_SIZE also arrives before any content is attached.
            if (contentHandle != nullptr) {
                const RECT frame = GetClientArea();
                MoveWindow(contentHandle, frame.left, frame.top, frame.right - frame.left,
                           frame.bottom - frame.top, TRUE);
            }
            return 0;
        case WM_ACTIVATE:
            // Activation would otherwise leave the keyboard focus on the frame instead of the
            // content.
            if (contentHandle != nullptr) {
                SetFocus(contentHandle);
            }
            return 0;
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            applySystemTheme(window);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::OnWindowCreated() {
    return true;
}

void Win32Window::OnWindowDestroyed() {}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam,
                                         LPARAM lparam) noexcept {
    // Messages sent before this one find no stored object and get the default handling below.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Win32Window*>(
            reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Has to be called while WM_NCCREATE is being handled.
        enableNonClientDpiScaling(window);
        // Set now, because more messages are handled before CreateWindowExW returns.
        self->windowHandle = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->HandleWindowMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::Destroy() {
    if (windowHandle != nullptr) {
        DestroyWindow(windowHandle);
        windowHandle = nullptr;
    }
    // A child window is destroyed together with its parent, so the handle only has to be
    // forgotten.
    contentHandle = nullptr;
    // Windows refuses to unregister a class while one of its windows exists, so not before now.
    if (liveWindowCount == 0 && windowClassRegistered) {
        // A failed unregistration leaves the flag true, so the class is not registered a second
        // time.
        windowClassRegistered = !UnregisterClassW(windowClassName, GetModuleHandleW(nullptr));
    }
}

void applySystemTheme(HWND window) {
    DWORD lightTheme = 0;
    DWORD size = sizeof lightTheme;
    if (RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size) != ERROR_SUCCESS) {
        return;
    }
    // The setting says whether apps are light, so 0 means dark.
    const BOOL dark = lightTheme == 0;
    DwmSetWindowAttribute(window, immersiveDarkModeAttribute, &dark, sizeof dark);
}

}  // namespace norvu::windows_host
