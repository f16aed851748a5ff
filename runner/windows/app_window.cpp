/*
 * Hosts the engine's view in a native top-level window and keeps the marks on that window current.
 * Creation builds the view controller, registers the plug-ins, attaches the view and opens the
 * control channel, through which session modes come back to ApplyViewerSessionMode. Later messages
 * pass this window's own rules first, then the view, then the base class.
 */
#include "app_window.h"

#include "program_windows.h"
#include "window_titles.h"

namespace norvu::windows_host {

EngineSettings engineSettingsIn(const std::wstring& dataFolder) {
    return {
        dataFolder + L"\\assets", dataFolder + L"\\icudtl.dat", dataFolder + L"\\app.so", {}, {}};
}

// Copies unit by unit without converting: wchar_t is 16 bits wide on Windows, so surrogate pairs
// stay intact.
std::wstring windowText(std::u16string_view text) {
    return {text.begin(), text.end()};
}

AppWindow::AppWindow(EngineSettings engineSettings, bool isViewer, std::u16string baseTitle)
    : engineSettings(std::move(engineSettings)),
      isViewer(isViewer),
      baseTitle(std::move(baseTitle)) {}

AppWindow::~AppWindow() {
    releaseEngine();
}

bool AppWindow::ApplyViewerSessionMode(runner::ViewerSessionMode mode) {
    HWND window = GetHandle();
    if (!isViewer || window == nullptr) {
        return false;
    }
    const std::wstring title = windowText(runner::viewerTitle(baseTitle, mode));
    // Marked before the title is set, so the new state stands even when the title fails and the
    // result is false.
    markViewerState(window, runner::viewerStateOf(mode));
    return SetWindowTextW(window, title.c_str()) != FALSE;
}

bool AppWindow::OnWindowCreated() {
    if (!Win32Window::OnWindowCreated()) {
        return false;
    }
    const RECT frame = GetClientArea();
    viewController =
        createViewController(frame.right - frame.left, frame.bottom - frame.top, engineSettings);
    Engine* engine = viewController ? viewController->engine() : nullptr;
    if (engine == nullptr || viewController->viewWindow() == nullptr) {
        return false;
    }
    registerSecureStoragePlugin(engine->registrarForPlugin(secureStoragePluginName));
    registerWebRtcPlugin(engine->registrarForPlugin(webRtcPluginName));
    AttachContent(viewController->viewWindow());
    markCreated(GetHandle(), isViewer ? runner::WindowRole::viewer : runner::WindowRole::main);
    // The handler captures this window, so the channel must not outlive it.
    windowControlChannel = std::make_unique<WindowControlChannel>(
        engine->messenger(), runner::WindowControlHandler(ActivateCurrentViewerWindow,
                                                          [this](runner::ViewerSessionMode mode) {
                                                              return ApplyViewerSessionMode(mode);
                                                          }));
    // Shown with its first picture rather than empty.
    engine->setNextFrameCallback([this] { ShowNativeWindow(); });
    // Asks for a frame in case none is due; without one the callback above would not run and the
    // window would stay hidden.
    viewController->forceRedraw();
    return true;
}

LRESULT AppWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A minimised viewer leaves the taskbar too; the activation routines bring it back.
    if (isViewer && message == WM_SIZE && wparam == SIZE_MINIMIZED) {
        // Returning at once keeps the minimised size from the view and the base class.
        ShowWindow(window, SW_HIDE);
        return 0;
    }
    // Only the low word tells activation from deactivation; the high word carries the minimised
    // flag.
    if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) {
        markActivated(window);
    }
    // Messages also arrive before the controller exists and while it is being destroyed; those go
    // straight to the base class.
    if (viewController) {
        if (const auto result =
                viewController->handleTopLevelWindowMessage(window, message, wparam, lparam)) {
            return *result;
        }
        if (message == WM_FONTCHANGE && viewController->engine() != nullptr) {
            viewController->engine()->reloadSystemFonts();
        }
    }
    return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}

void AppWindow::OnWindowDestroyed() {
    releaseEngine();
}

// Runs on the window's destruction and again in the destructor; the second run finds both pointers
// empty and does nothing.
void AppWindow::releaseEngine() {
    windowControlChannel.reset();
    // Taken out first: destroying the view sends this window messages, which must not reach it.
    const auto released = std::move(viewController);
}

}  // namespace norvu::windows_host
