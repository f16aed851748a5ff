// The program's windows across its processes: the values each top-level window carries (role,
// activation time, viewer session state, as window properties), finding the window a lookup
// wants among every process of this same program, and bringing it forward.
#pragma once

#include "window_control.h"

#include <windows.h>

namespace norvu::windows_host {

// Role, activation time and, for a viewer, an inactive session: what a new window carries.
void markCreated(HWND window, runner::WindowRole role);
void markActivated(HWND window);
void markViewerState(HWND window, runner::ViewerState state);

// Whether the window belongs to a process of this program: this process, or one started from
// the same executable (its path compared without regard to case).
bool isSameProgram(HWND window);

// The most recently activated live viewer window, or main window, of this program, brought
// forward. False when there is none.
bool ActivateCurrentViewerWindow();
bool ActivateMainWindow();

}  // namespace norvu::windows_host
