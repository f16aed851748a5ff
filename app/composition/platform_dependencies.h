// The real facilities a session controller runs on: the system's secure store, this computer's
// hardware identity, the system's WebSocket client, the system clock and WebRTC on GStreamer with
// the screen (X11 or the desktop portal on Linux, Windows' own capture on Windows).
#pragma once

#include "services/remote_session_controller.h"

namespace norvu {

RemoteSessionControllerDependencies platformControllerDependencies();

}  // namespace norvu
