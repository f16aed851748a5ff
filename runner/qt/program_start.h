// What the program does on every system once its process is ready: the role its arguments ask
// for, its window's first title, and the application run in the host's window.
#pragma once

#include "host_window.h"
#include "window_control.h"

#include <QStringList>

#include <functional>
#include <string>

namespace norvu::qt_host {

// The arguments as the application has them, the program's path first.
runner::WindowRole roleOf(const QStringList& arguments);

// Called first thing: a viewer window connects as soon as it is built, so GStreamer starts now,
// on a thread of its own, while Qt and the window do. A main window starts it at its first
// request, and carries none of it while it only waits.
void startMediaForAViewer(int argc, char** argv);

// The program's name for a main window; for a viewer, with the name and target its launch
// environment gives.
std::u16string baseTitleOf(runner::WindowRole role);

// Serves the window-control channel, builds the application's first screen in the host's window
// and runs the event loop until it ends; its exit code. activateCurrentViewer brings the
// program's current viewer window forward, in any of its processes.
int runApplication(HostWindow& host, const QStringList& arguments,
                   std::function<bool()> activateCurrentViewer);

}  // namespace norvu::qt_host
