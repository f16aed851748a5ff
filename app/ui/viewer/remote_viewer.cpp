#include "ui/viewer/remote_viewer.h"

#include "base/run_detached.h"
#include "views/material_icon.h"
#include "views/remote_video_view.h"
#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTouchEvent>
#include <QWheelEvent>

namespace norvu {

namespace {

// Identifies the mouse to the mapper, which knows touch points by their Qt ids. As the mapper
// follows one pointer at a time, a mouse press during a tracked touch is ignored.
constexpr int mousePointer = -1;
const QColor toolbarIcon(0xE6, 0xEC, 0xF5);

QToolButton* makeControlButton(const QString& label, MaterialGlyph icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setIcon(materialIcon(icon, toolbarIcon));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(44, 44);
    // A click must not take the focus from the viewer, because focusOutEvent() drops the tracked
    // press.
    button->setFocusPolicy(Qt::NoFocus);
    setStyleRole(button, "icon");
    return button;
}

}  // namespace

RemoteViewer::RemoteViewer(std::shared_ptr<SessionPresenter> session, Clock& clock, QWidget* parent)
    : QWidget(parent),
      _session(std::move(session)),
      _mapper(clock),
      _video(new RemoteVideoView(this)),
      _disconnect(new QPushButton(QStringLiteral("Disconnect"), this)),
      _toolbar(new QFrame(this)),
      _back(makeControlButton(QStringLiteral("Android Back"), MaterialGlyph::arrowBack, _toolbar)),
      _home(makeControlButton(QStringLiteral("Android Home"), MaterialGlyph::home, _toolbar)),
      _recents(makeControlButton(QStringLiteral("Android recent apps"), MaterialGlyph::cropSquare,
                                 _toolbar)),
      _paste(makeControlButton(QStringLiteral("Paste from PC (Ctrl+V)"),
                               MaterialGlyph::contentPaste, _toolbar)) {
    setObjectName(QStringLiteral("remote-viewer"));
    // Keys reach the viewer, for Ctrl+V, whatever was clicked last.
    setFocusPolicy(Qt::StrongFocus);
    _video->setObjectName(QStringLiteral("remote-video"));
    _video->setAccessibleName(QStringLiteral("Remote screen"));
    _video->setAttribute(Qt::WA_AcceptTouchEvents);
    _video->installEventFilter(this);

    _disconnect->setObjectName(QStringLiteral("disconnect"));
    _disconnect->setIcon(materialIcon(MaterialGlyph::callEnd, colors::errorText));
    _disconnect->setFocusPolicy(Qt::NoFocus);
    setStyleRole(_disconnect, "hangUp");
    connect(_disconnect, &QPushButton::clicked, this,
            [this] { runDetached(_session->endSession()); });

    _toolbar->setObjectName(QStringLiteral("remote-toolbar"));
    setStyleRole(_toolbar, "toolbar");
    auto* separator = new QFrame(_toolbar);
    separator->setFixedSize(1, 28);
    setStyleRole(separator, "toolbarSeparator");
    auto* tools = new QHBoxLayout(_toolbar);
    tools->setContentsMargins(10, 6, 10, 6);
    tools->setSpacing(6);
    for (QWidget* widget : {static_cast<QWidget*>(_back), static_cast<QWidget*>(_home),
                            static_cast<QWidget*>(_recents), static_cast<QWidget*>(separator),
                            static_cast<QWidget*>(_paste)}) {
        tools->addWidget(widget, 0, Qt::AlignVCenter);
    }
    connect(_back, &QToolButton::clicked, this,
            [this] { runDetached(_session->sendGlobalAction(QStringLiteral("back"))); });
    connect(_home, &QToolButton::clicked, this,
            [this] { runDetached(_session->sendGlobalAction(QStringLiteral("home"))); });
    connect(_recents, &QToolButton::clicked, this,
            [this] { runDetached(_session->sendGlobalAction(QStringLiteral("recents"))); });
    connect(_paste, &QToolButton::clicked, this, [this] { _pasteFromPc(); });
    refresh();
}

void RemoteViewer::refresh() {
    const bool canControl = _session->canSendRemoteControl();
    _video->setRenderer(_session->remoteRenderer());
    _video->setCursor(canControl ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _back->setEnabled(canControl);
    _home->setEnabled(canControl);
    _recents->setEnabled(canControl);
    _paste->setEnabled(_session->canPaste());
}

bool RemoteViewer::showWhileViewing(QStackedWidget& pages) {
    if (_session->stage() != SessionStage::viewing) {
        return false;
    }
    pages.setCurrentWidget(this);
    refresh();
    return true;
}

bool RemoteViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _video && _handlePointer(event)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool RemoteViewer::_handlePointer(QEvent* event) {
    const QSizeF area = _video->size();
    const bool canControl = _session->canSendRemoteControl();
    switch (event->type()) {
        // Qt gives the second press of a double click as a double click; it is a press all the
        // same, so fast taps are never lost.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (canControl) {
                _mapper.press(mousePointer, mouse->buttons(), mouse->position(), area,
                              _pictureSize());
            }
            setFocus(Qt::MouseFocusReason);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Another button let go during a left-button gesture leaves the gesture alone.
            if (mouse->button() != Qt::LeftButton) {
                return true;
            }
            if (const auto gesture = _mapper.release(mousePointer, mouse->position(), area,
                                                     _pictureSize(), canControl)) {
                _send(*gesture);
            }
            return true;
        }
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            for (const QEventPoint& point : static_cast<QTouchEvent*>(event)->points()) {
                if (point.state() == QEventPoint::Pressed && canControl) {
                    _mapper.press(point.id(), Qt::NoButton, point.position(), area, _pictureSize());
                } else if (point.state() == QEventPoint::Released) {
                    if (const auto gesture = _mapper.release(point.id(), point.position(), area,
                                                             _pictureSize(), canControl)) {
                        _send(*gesture);
                    }
                }
            }
            return true;
        }
        case QEvent::TouchCancel:
            for (const QEventPoint& point : static_cast<QTouchEvent*>(event)->points()) {
                _mapper.cancel(point.id());
            }
            return true;
        case QEvent::Wheel: {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            if (const auto swipe =
                    _mapper.wheel(scrollDownAmount(wheel->angleDelta()), wheel->position(), area,
                                  _pictureSize(), canControl)) {
                _send(*swipe);
            }
            return true;
        }
        default:
            return false;
    }
}

void RemoteViewer::_send(const RemoteGesture& gesture) {
    if (const auto* tap = std::get_if<RemoteTap>(&gesture)) {
        runDetached(_session->sendTap(tap->longPress, tap->x, tap->y));
    } else {
        const auto& swipe = std::get<RemoteSwipe>(gesture);
        runDetached(_session->sendSwipe(swipe.x1, swipe.y1, swipe.x2, swipe.y2, swipe.durationMs));
    }
}

QSizeF RemoteViewer::_pictureSize() const {
    const auto renderer = _session->remoteRenderer();
    return renderer ? QSizeF(renderer->videoWidth(), renderer->videoHeight()) : QSizeF();
}

void RemoteViewer::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers held =
        event->modifiers() &
        (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->key() == Qt::Key_V && held == Qt::ControlModifier) {
        _pasteFromPc();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RemoteViewer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A press whose release goes elsewhere must never become a gesture later.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        _mapper.cancelAll();
    }
}

void RemoteViewer::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    _mapper.cancelAll();
}

// Takes the focus at each showing, so Ctrl+V works before anything has been clicked.
void RemoteViewer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void RemoteViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeOverlays();
}

// Sizes are settled before positions, which depend on them: a 220 × 56 toolbar in a 1280 × 720
// viewer goes to (530, 644). The video fills the whole viewer, so both overlays are raised to stay
// above it.
void RemoteViewer::_placeOverlays() {
    _video->setGeometry(rect());
    _disconnect->adjustSize();
    _disconnect->move(width() - _disconnect->width() - 16, 16);
    _toolbar->adjustSize();
    _toolbar->move((width() - _toolbar->width()) / 2, height() - _toolbar->height() - 20);
    _disconnect->raise();
    _toolbar->raise();
}

void RemoteViewer::_pasteFromPc() {
    // The clipboard is read only for a paste that can go ahead.
    if (!_session->canPaste()) {
        return;
    }
    const QClipboard* clipboard = QGuiApplication::clipboard();
    runDetached(
        _session->paste(clipboard != nullptr ? std::optional(clipboard->text()) : std::nullopt));
}

}  // namespace norvu
