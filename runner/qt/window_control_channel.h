// The window-control channel's native side in the program: calls from the application,
// decoded with the standard method codec, answered by the shared handler.
#pragma once

#include "platform/method_channel_messenger.h"
#include "window_control.h"

#include <memory>

namespace norvu::qt_host {

// Answers the channel's calls on the messenger from now on.
void serveWindowControl(MethodChannelMessenger& messenger,
                        std::shared_ptr<const runner::WindowControlHandler> handler);

}  // namespace norvu::qt_host
