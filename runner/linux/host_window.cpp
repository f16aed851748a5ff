/*
 * Ties one top-level widget to the marks that the program's other processes read, held in X11
 * properties or in a session bus object. show() adopts the widget, installs both event filters,
 * sets up whichever kind of mark applies and then shows the mode collected so far. From then on
 * activation and minimising arrive through eventFilter; a request from another process arrives as
 * a map event in nativeEventFilter on X11 and as a call to _bringForward on Wayland. The filters
 * queue their own showing and hiding, so that it runs after the event at hand.
 */
#include "host_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

namespace norvu::linux_host {

HostWindow::HostWindow(runner::WindowRole role, std::u16string baseTitle)
    : _mode(role, std::move(baseTitle)), _x11(X11Windows::ofApplication()) {}

// The application object has to be alive still, as instance() is used without a test.
HostWindow::~HostWindow() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void HostWindow::show(QWidget& window) {
    Q_ASSERT(!_window);
    _window = &window;
    _window->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    _window->move(10, 10);
    _window->resize(1280, 720);
    if (_x11) {
        // winId() creates the native window if there is none yet, so the role and a first stamp
        // are on it before it is mapped.
        _x11->markCreated(static_cast<xcb_window_t>(_window->winId()), _mode.role());
    } else if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        if (std::optional<SessionBusWindows> bus = SessionBusWindows::ofSession()) {
            _busWindow = std::make_unique<SessionBusWindow>(
                _mode.role(), [this](const QString& token) { return _bringForward(token); });
            // The local bus object may go afterwards: it holds a handle to the shared session
            // connection, which keeps the registration, while the published object lives on in
            // _busWindow.
            bus->publish(*_busWindow);
        }
    }
    // Asked only now: a subscription made while the first screen was being built was seen to miss
    // the portal's later changes.
    _colourScheme = std::make_unique<DesktopColourScheme>(this);
    connect(_colourScheme.get(), &DesktopColourScheme::changed, this, [this] {
        if (_x11 && _colourScheme->dark()) {
            _x11->markThemeVariant(static_cast<xcb_window_t>(_window->winId()),
                                   *_colourScheme->dark());
        }
    });
    _showMode();
    _window->show();
}

bool HostWindow::applyViewerSessionMode(runner::ViewerSessionMode mode) {
    // A mode accepted before show() waits in _mode until show() calls _showMode().
    if (!_mode.apply(mode)) {
        return false;
    }
    if (_window) {
        _showMode();
    }
    return true;
}

// Needs _window, which both callers see to. The bus object tests the role itself, so only the X11
// mark is guarded here.
void HostWindow::_showMode() {
    if (_x11 && _mode.role() == runner::WindowRole::viewer) {
        _x11->markViewerState(static_cast<xcb_window_t>(_window->winId()), _mode.viewerState());
    }
    if (_busWindow) {
        _busWindow->markViewerState(_mode.viewerState());
    }
    _window->setWindowTitle(_mode.title());
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window) {
        if (event->type() == QEvent::WindowActivate && _x11) {
            _x11->markActivated(static_cast<xcb_window_t>(_window->winId()));
        } else if (event->type() == QEvent::WindowActivate && _busWindow) {
            _busWindow->markActivated();
        } else if (event->type() == QEvent::WindowStateChange &&
                   _mode.role() == runner::WindowRole::viewer && _window->isMinimized()) {
            // Gone from the taskbar too; the activation routines bring it back.
            QMetaObject::invokeMethod(_window, &QWidget::hide, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool HostWindow::_bringForward(const QString& activationToken) {
    if (!_window) {
        return false;
    }
    // Clears the minimised state as well as making a hidden window visible; show() alone would
    // leave it minimised.
    _window->showNormal();
    _window->raise();
    // Qt's Wayland shell hands the compositor the token it finds here when it asks for focus.
    if (!activationToken.isEmpty()) {
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    }
    _window->activateWindow();
    return true;
}

bool HostWindow::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Only the map of a hidden window matters. When this process shows the window itself it is
    // visible by the time the event arrives, so its own maps end here.
    if (!_window || eventType != "xcb_generic_event_t" || _window->isVisible()) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only tells that a client sent the event, so it is masked off: 0x93 & 0x7F is
    // 0x13, which is 19, XCB_MAP_NOTIFY.
    if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
        reinterpret_cast<const xcb_map_notify_event_t*>(event)->window ==
            static_cast<xcb_window_t>(_window->winId())) {
        // Another process brought this withdrawn window forward: show it restored.
        QMetaObject::invokeMethod(
            _window,
            [this] {
                _window->showNormal();
                _window->raise();
                _window->activateWindow();
            },
            Qt::QueuedConnection);
    }
    return false;
}

}  // namespace norvu::linux_host
