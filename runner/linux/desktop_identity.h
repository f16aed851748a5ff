// How the desktop recognises the program's windows: the ID of its desktop entry (the Wayland app
// ID) and the window icon, the entry's own icon. Every window, viewers included, carries both, so
// that a dock groups them under the one launcher.
#pragma once

namespace norvu::linux_host {

// Applies both to the application; before its first window.
void applyDesktopIdentity();

}  // namespace norvu::linux_host
