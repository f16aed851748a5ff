// Opening a dialog modal to the window it belongs to, without a nested event loop.
#pragma once

#include <QDialog>

namespace norvu {

// Shows the dialog over its parent's window. While it is open that window takes no input, and a
// press on it, beside the dialog, rejects the dialog, as a click beside a dialog dismisses it.
//
// Qt's own window modality drops such presses before any event filter sees them, so the window is
// held here instead, by a filter on its native window that every real press passes through.
void openWindowModal(QDialog* dialog);

}  // namespace norvu
