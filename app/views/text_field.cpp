/*
 * Stacks a label above a line edit and keeps the icons inside the edit as its children. The field
 * filters the edit's events: focus changes restyle the label, and resizes move the icons back to
 * the ends.
 */
#include "views/text_field.h"

#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvu {

namespace {

constexpr int trailingSize = 32;
constexpr int iconSize = 18;

}  // namespace

TextField::TextField(const QString& label, MaterialGlyph leadingIcon, QWidget* parent)
    : QWidget(parent), _label(new QLabel(label, this)), _edit(new QLineEdit(this)) {
    setStyleRole(_label, "fieldLabel");
    _label->setBuddy(_edit);
    _edit->setAccessibleName(label);
    // Drawn as a picture inside the field rather than as a field action, which would be announced
    // as a nameless button.
    _leading = new QLabel(_edit);
    _leading->setPixmap(
        materialPixmap(leadingIcon, colors::onSurfaceMuted, iconSize, devicePixelRatioF()));
    _leading->setFixedSize(iconSize, iconSize);
    // A click on the icon falls through to the edit.
    _leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    _edit->setTextMargins(iconSize + 8, 0, 0, 0);
    _edit->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(_label);
    layout->addWidget(_edit);
}

// The edit owns the button. Call this once: _trailing holds a single button, and only that one is
// kept in place.
QToolButton* TextField::addTrailingButton() {
    _trailing = new QToolButton(_edit);
    setStyleRole(_trailing, "icon");
    _trailing->setCursor(Qt::ArrowCursor);
    _trailing->setFixedSize(trailingSize, trailingSize);
    _trailing->setIconSize(QSize(20, 20));
    // This call replaces all the margins, so the room for the leading icon is given again.
    _edit->setTextMargins(iconSize + 8, 0, trailingSize, 0);
    // The edit may already have its final size, and then no resize event would come to place the
    // button.
    _placeTrailingButton();
    return _trailing;
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _edit) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            _label->setProperty("focused", event->type() == QEvent::FocusIn);
            _label->style()->unpolish(_label);
            _label->style()->polish(_label);
        } else if (event->type() == QEvent::Resize) {
            // The edit has its new size by the time this event is delivered.
            _placeTrailingButton();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TextField::_placeTrailingButton() {
    _leading->move(12, (_edit->height() - iconSize) / 2);
    if (_trailing != nullptr) {
        // In an edit 300 wide and 48 high the button lands at 262, 8.
        _trailing->move(_edit->width() - trailingSize - 6, (_edit->height() - trailingSize) / 2);
    }
}

}  // namespace norvu
