// The program's one top-level window: the application's view in an engine, the plug-ins, the
// values other processes of the program find it by, and the window-control channel.
#pragma once

#include "embedding.h"
#include "win32_window.h"
#include "window_control.h"
#include "window_control_channel.h"

#include <memory>
#include <string>

namespace norvu::windows_host {

class AppWindow : public Win32Window {
  public:
    AppWindow(EngineSettings engineSettings, bool isViewer, std::u16string baseTitle);
    ~AppWindow() override;

    // A viewer's title and session state for the mode. False for a main window, and when the
    // title could not be set.
    bool ApplyViewerSessionMode(runner::ViewerSessionMode mode);

  protected:
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

  private:
    void releaseEngine();

    EngineSettings engineSettings;
    std::unique_ptr<ViewController> viewController;
    bool isViewer;
    std::u16string baseTitle;
    // Declared after the view controller: the handler goes before the engine does.
    std::unique_ptr<WindowControlChannel> windowControlChannel;
};

// A title in the form Windows takes.
std::wstring windowText(std::u16string_view text);

}  // namespace norvu::windows_host
