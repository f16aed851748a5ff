// The window-control channel's native side in the Windows program: calls from the application on
// the engine's messenger, answered by the shared handler, for as long as this object lives.
#pragma once

#include "embedding.h"
#include "window_control.h"

namespace norvu::windows_host {

class WindowControlChannel {
  public:
    WindowControlChannel(BinaryMessenger& messenger, runner::WindowControlHandler handler);
    ~WindowControlChannel();
    WindowControlChannel(const WindowControlChannel&) = delete;
    WindowControlChannel& operator=(const WindowControlChannel&) = delete;

  private:
    BinaryMessenger& _messenger;
};

}  // namespace norvu::windows_host
