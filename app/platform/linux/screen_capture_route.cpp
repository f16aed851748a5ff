#include "platform/linux/screen_capture_route.h"

namespace norvu {

ScreenCaptureRoute screenCaptureRoute(const QProcessEnvironment& environment) {
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).trimmed().toLower();
    if (type == QLatin1String("wayland")) {
        return ScreenCaptureRoute::portal;
    }
    if (type == QLatin1String("x11")) {
        return ScreenCaptureRoute::x11;
    }
    return environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
               ? ScreenCaptureRoute::x11
               : ScreenCaptureRoute::portal;
}

}  // namespace norvu
