#include "host_window.h"

namespace norvu::qt_host {

HostWindow::HostWindow(runner::WindowRole role, std::u16string baseTitle)
    : _mode(role, std::move(baseTitle)) {}

void HostWindow::show(QWidget& window) {
    Q_ASSERT(!_window);
    _window = &window;
    _prepare(window);
    _showMode();
    _window->show();
    _shown();
}

bool HostWindow::applyViewerSessionMode(runner::ViewerSessionMode mode) {
    if (!_mode.apply(mode)) {
        return false;
    }
    if (_window) {
        _showMode();
    }
    return true;
}

void HostWindow::_showMode() {
    if (_mode.role() == runner::WindowRole::viewer) {
        _markViewerState(_mode.viewerState());
    }
    _window->setWindowTitle(_mode.title());
}

}  // namespace norvu::qt_host
