#include "desktop_windows.h"

#include "session_bus_windows.h"
#include "x11_windows.h"

#include <QGuiApplication>

#include <chrono>
#include <thread>

namespace norvu::linux_host {

std::unique_ptr<DesktopWindows> DesktopWindows::ofApplication() {
    if (std::unique_ptr<X11Windows> x11 = X11Windows::ofApplication()) {
        return x11;
    }
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        return SessionBusWindows::ofSession();
    }
    return nullptr;
}

bool DesktopWindows::activate(runner::WindowRole role) {
    return _activate(role, _newActivationToken());
}

void DesktopWindows::handOver(const std::optional<std::string>& startupToken) {
    // One token for every try; the instance that holds the lock may still be starting.
    const std::string token = startupToken ? *startupToken : _newActivationToken();
    runner::handOver(
        [&] { return _activate(runner::WindowRole::viewer, token); },
        [&] { return _activate(runner::WindowRole::main, token); },
        [](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); });
}

}  // namespace norvu::linux_host
