/*
 * Holds a dialog's parent window by filtering the events of its native window. openWindowModal
 * shows the dialog, then installs a WindowHold there; while the dialog is visible, the hold
 * swallows input, rejects the dialog on a press and hands activation back to it when the window
 * gains the focus.
 */
#include "ui/dialogs/window_modal.h"

#include <QEvent>
#include <QMetaObject>
#include <QWindow>

namespace norvu {

namespace {

bool isPress(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            return true;
        default:
            return false;
    }
}

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
            return true;
        default:
            return isPress(type);
    }
}

// Holds the parent's window for as long as the dialog is shown; a child of the dialog, so it goes
// with it.
class WindowHold : public QObject {
  public:
    explicit WindowHold(QDialog* dialog) : QObject(dialog), _dialog(dialog) {}

    bool eventFilter(QObject*, QEvent* event) override {
        // A closed dialog may exist for a while before it is deleted; once hidden, it must no
        // longer block the window.
        if (!_dialog->isVisible()) {
            return false;
        }
        if (event->type() == QEvent::FocusIn) {
            // The window was brought forward (Alt+Tab, say): the keyboard belongs to the dialog.
            QMetaObject::invokeMethod(
                _dialog,
                [dialog = _dialog] {
                    // The call is queued, so the dialog may have been closed in the meantime and
                    // is checked again; if it was destroyed, Qt drops the call.
                    if (dialog->isVisible()) {
                        dialog->activateWindow();
                    }
                },
                Qt::QueuedConnection);
            return false;
        }
        if (isPress(event->type())) {
            _dialog->reject();
        }
        // The press that has just rejected the dialog is swallowed as well, so that it does not
        // also click what lies beneath.
        return isInput(event->type());
    }

  private:
    QDialog* _dialog;
};

}  // namespace

void openWindowModal(QDialog* dialog) {
    dialog->show();
    QWidget* parent = dialog->parentWidget();
    if (QWindow* window = parent ? parent->window()->windowHandle() : nullptr) {
        window->installEventFilter(new WindowHold(dialog));
    }
}

}  // namespace norvu
