// A plain top-level Win32 window: its class, creation scaled to the monitor's DPI, the title bar
// that follows the system's light or dark app mode, and a child content window filling it.
#pragma once

#include <windows.h>

#include <string_view>

namespace norvu::windows_host {

class Win32Window {
  public:
    struct Point {
        unsigned x;
        unsigned y;
    };
    struct Size {
        unsigned width;
        unsigned height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size in logical pixels. False when the window could not be made or is not
    // usable.
    bool CreateNativeWindow(std::wstring_view title, Point origin, Size size);
    void ShowNativeWindow();
    // Destroying the window then ends the thread's message loop.
    void SetQuitWhenClosed(bool quitWhenClosed);
    void AttachContent(HWND content);

    HWND GetHandle() const { return windowHandle; }
    RECT GetClientArea() const;

  protected:
    virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnWindowCreated();
    virtual void OnWindowDestroyed();

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                       LPARAM lparam) noexcept;
    void Destroy();

    HWND windowHandle = nullptr;
    HWND contentHandle = nullptr;
    bool quitWhenClosed = false;
};

// The name the program's top-level windows are registered under.
inline constexpr const wchar_t* windowClassName = L"NorvuZedezarWindow";

// Sets the window's title bar dark or light as "AppsUseLightTheme" says; leaves it when the value
// cannot be read.
void applySystemTheme(HWND window);

}  // namespace norvu::windows_host
