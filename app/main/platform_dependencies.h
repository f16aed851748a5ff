// The real facilities a session controller runs on: the system's secure store, this computer's
// hardware identity, Qt's WebSockets, the system clock and WebRTC on GStreamer with the X11 screen.
#pragma once

#include "services/remote_session_controller.h"

namespace norvu {

RemoteSessionControllerDependencies platformControllerDependencies();

}  // namespace norvu
