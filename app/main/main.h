// The application's entry: decides from the arguments whether this process is the main window or
// a viewer window, reads a viewer's launch request from the environment and shows the first
// screen. The caller owns the UI toolkit's application object and runs its event loop.
#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

namespace norvu {

// The first screen's window, not yet shown; it lives as long as the caller keeps it.
std::unique_ptr<QWidget> main(const QStringList& arguments);

}  // namespace norvu
