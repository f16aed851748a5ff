/*
 * Turns a plain Enter press on a focused button into click(). clickOnEnter collects the buttons,
 * marks each with a dynamic property and gives it one EnterClicks filter. From then on the filter
 * works alone, and its button owns it.
 */
#include "views/click_on_enter.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QVariant>

namespace norvu {

namespace {

class EnterClicks : public QObject {
  public:
    explicit EnterClicks(QAbstractButton* button) : QObject(button), _button(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != _button || event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the keypad arrives with KeypadModifier, so that counts as plain too; Ctrl+Enter
        // or Shift+Enter goes on to the button untouched.
        const bool plain =
            key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if (!enter || !plain) {
            return false;
        }
        // Held down, Enter would otherwise click again and again.
        if (!key->isAutoRepeat()) {
            _button->click();
        }
        // Repeats are consumed as well, so a held Enter reaches neither the button nor its
        // parents.
        return true;
    }

  private:
    QAbstractButton* _button;
};

}  // namespace

void clickOnEnter(QWidget* area) {
    QList<QAbstractButton*> buttons = area->findChildren<QAbstractButton*>();
    // findChildren leaves out the widget it is called on.
    if (auto* button = qobject_cast<QAbstractButton*>(area)) {
        buttons.append(button);
    }
    static constexpr char marked[] = "norvuClicksOnEnter";
    for (QAbstractButton* button : buttons) {
        if (!button->property(marked).toBool()) {
            button->setProperty(marked, true);
            button->installEventFilter(new EnterClicks(button));
        }
    }
}

}  // namespace norvu
