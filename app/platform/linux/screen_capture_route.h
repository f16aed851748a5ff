// Which way a Linux login session's screen is captured: a Wayland compositor shows no program
// another's windows, so there the desktop portal must grant the screen; an X server gives it to
// any of its clients.
#pragma once

#include <QProcessEnvironment>

namespace norvu {

enum class ScreenCaptureRoute {
    x11,    // ximagesrc on DISPLAY
    portal  // the desktop portal's ScreenCast and PipeWire
};

// Read from the session's environment: its declared type, else whether a Wayland display is
// named. On Wayland the portal is used even where an X server (Xwayland) is also named, since
// that one shows only the X programs' windows.
ScreenCaptureRoute screenCaptureRoute(const QProcessEnvironment& environment);

}  // namespace norvu
