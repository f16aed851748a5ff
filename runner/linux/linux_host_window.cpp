#include "linux_host_window.h"

#include <QEvent>

namespace norvu::linux_host {

LinuxHostWindow::LinuxHostWindow(runner::WindowRole role, std::u16string baseTitle,
                                 DesktopWindows* windows)
    : HostWindow(role, std::move(baseTitle)), _windows(windows) {}

void LinuxHostWindow::_prepare(QWidget& window) {
    window.installEventFilter(this);
    window.move(10, 10);
    window.resize(1280, 720);
    if (_windows) {
        _windows->publish(window, role(),
                          [this](const QString& token) { return _bringForward(token); });
    }
    // Asked only now: a subscription made while the first screen was being built was seen to miss
    // the portal's later changes.
    _colourScheme = std::make_unique<DesktopColourScheme>(this);
    connect(_colourScheme.get(), &DesktopColourScheme::changed, this, [this] {
        if (_windows && _colourScheme->dark()) {
            _windows->markThemeVariant(*_colourScheme->dark());
        }
    });
}

void LinuxHostWindow::_markViewerState(runner::ViewerState state) {
    if (_windows) {
        _windows->markViewerState(state);
    }
}

bool LinuxHostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window()) {
        if (event->type() == QEvent::WindowActivate && _windows) {
            _windows->markActivated();
        } else if (event->type() == QEvent::WindowStateChange &&
                   role() == runner::WindowRole::viewer && window()->isMinimized()) {
            // Gone from the taskbar too; the activation routines bring it back.
            QMetaObject::invokeMethod(window(), &QWidget::hide, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool LinuxHostWindow::_bringForward(const QString& activationToken) {
    if (!window()) {
        return false;
    }
    window()->showNormal();
    window()->raise();
    // Qt's Wayland shell hands the compositor the token it finds here when it asks for focus.
    if (!activationToken.isEmpty()) {
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    }
    window()->activateWindow();
    return true;
}

}  // namespace norvu::linux_host
