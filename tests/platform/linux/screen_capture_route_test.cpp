#include "platform/linux/screen_capture_route.h"

#include <gtest/gtest.h>

namespace norvu {
namespace {

TEST(ScreenCaptureRoute, WaylandSessionsGoThroughThePortalEvenWithXwayland) {
    struct Case {
        const char* sessionType;  // nullptr: not set
        const char* waylandDisplay;
        const char* display;
        ScreenCaptureRoute expected;
    };
    const Case cases[] = {
        {"wayland", "wayland-0", ":0", ScreenCaptureRoute::portal},
        {"Wayland", nullptr, ":0", ScreenCaptureRoute::portal},
        {"x11", "wayland-0", ":0", ScreenCaptureRoute::x11},
        {"x11", nullptr, ":0", ScreenCaptureRoute::x11},
        {nullptr, "wayland-1", ":1", ScreenCaptureRoute::portal},
        {"tty", "wayland-1", nullptr, ScreenCaptureRoute::portal},
        {nullptr, nullptr, ":87", ScreenCaptureRoute::x11},
        {"tty", "", nullptr, ScreenCaptureRoute::x11},
        {nullptr, nullptr, nullptr, ScreenCaptureRoute::x11},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        const std::pair<const char*, const char*> variables[] = {
            {"XDG_SESSION_TYPE", c.sessionType},
            {"WAYLAND_DISPLAY", c.waylandDisplay},
            {"DISPLAY", c.display}};
        for (const auto& [name, value] : variables) {
            if (value) {
                environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
            }
        }
        EXPECT_EQ(screenCaptureRoute(environment), c.expected)
            << (c.sessionType ? c.sessionType : "-") << " "
            << (c.waylandDisplay ? c.waylandDisplay : "-");
    }
}

}  // namespace
}  // namespace norvu
