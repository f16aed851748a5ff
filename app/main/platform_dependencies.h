// The real facilities a session controller runs on: the system's secure store, this computer's
// hardware identity, Qt's WebSockets and the system clock.
#pragma once

#include "services/remote_session_controller.h"

namespace norvu {

// WebRTC is left out until a facility is built for this platform; a controller without one
// reports that screen sharing cannot start.
RemoteSessionControllerDependencies platformControllerDependencies();

}  // namespace norvu
