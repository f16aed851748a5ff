/*
 * Shows short messages one at a time at the bottom of a window and keeps further ones waiting in a
 * queue. showMessage either displays a text at once or appends it, and _showNext takes the next
 * one and schedules its own next call on the clock, until the queue is empty and the bar hides.
 * The bar belongs to no layout, so it watches the window's resize events and places itself.
 */
#include "ui/message_bar.h"

#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QAccessible>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

namespace norvu {

namespace {

constexpr int maxWidth = 560;
constexpr int margin = 20;

}  // namespace

MessageBar::MessageBar(QWidget* window, Clock& clock)
    : QFrame(window), _clock(clock), _label(new QLabel(this)) {
    setObjectName(QStringLiteral("message-bar"));
    setAccessibleName(QStringLiteral("Message"));
    setStyleRole(this, "messageBar");
    _label->setWordWrap(true);
    _label->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->addWidget(_label);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(colors::shadow);
    setGraphicsEffect(shadow);
    window->installEventFilter(this);
    // An explicit hide keeps the bar from appearing along with its window before there is a
    // message.
    hide();
}

void MessageBar::showMessage(const QString& text, std::chrono::milliseconds duration,
                             Placement placement) {
    if (placement == Placement::replace || !_showing) {
        // Goes to the front and is taken out again at once by _showNext. With A on show and B
        // waiting, replacing by C drops A, shows C and then B.
        _waiting.push_front({text, duration});
        _showNext();
    } else {
        _waiting.push_back({text, duration});
    }
}

QString MessageBar::currentText() const {
    // The label keeps its last text after the bar hides, so _showing decides.
    return _showing ? _label->text() : QString();
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        _place();
    }
    return QFrame::eventFilter(watched, event);
}

void MessageBar::_showNext() {
    // Gives up the timer of the previous message first, so that it does not cut short the one
    // shown next.
    _dismissal.reset();
    if (_waiting.empty()) {
        _showing = false;
        hide();
        return;
    }
    const Message message = _waiting.front();
    _waiting.pop_front();
    _showing = true;
    _label->setText(message.text);
    // Comes after setText, because the bar's height depends on how the new text wraps.
    _place();
    show();
    raise();
    QAccessibleEvent announcement(_label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&announcement);
    _dismissal = _clock.schedule(message.duration, [this] { _showNext(); });
}

void MessageBar::_place() {
    const QWidget* window = parentWidget();
    // A window 1000 wide gives a bar of 560 at x = 220, one 400 wide gives 360 at x = 20. Below 40
    // the result would be negative, hence the limit to 0.
    const int width = qMin(maxWidth, window->width() - 2 * margin);
    setFixedWidth(qMax(width, 0));
    adjustSize();
    move((window->width() - this->width()) / 2, window->height() - height() - margin);
}

}  // namespace norvu
