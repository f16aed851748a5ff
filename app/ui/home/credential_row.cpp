/*
 * Lays out a caption above a value, with the copy button at the right end. The label itself holds
 * the value: setValue writes it and value reads it back. A click on the copy button calls onCopy
 * without passing the value, so the code that supplies the callback decides what is copied.
 */
#include "ui/home/credential_row.h"

#include "views/fonts.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvu {

CredentialRow::CredentialRow(const QString& label, std::function<void()> onCopy, QWidget* parent)
    : QFrame(parent), _value(new QLabel(this)), _layout(new QHBoxLayout(this)) {
    setStyleRole(this, "row");
    auto* caption = new QLabel(label, this);
    setStyleRole(caption, "caption");
    setStyleRole(_value, "mono");
    QFont mono = monospaceFont();
    mono.setPixelSize(17);
    mono.setBold(true);
    _value->setFont(mono);
    // Plain text keeps characters such as < in a value from being read as markup.
    _value->setTextFormat(Qt::PlainText);
    _value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _value->setAccessibleDescription(label);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(caption);
    texts->addWidget(_value);

    auto* copy = new QToolButton(this);
    setStyleRole(copy, "icon");
    copy->setToolTip(QStringLiteral("Copy"));
    copy->setAccessibleName(QStringLiteral("Copy"));
    copy->setIcon(materialIcon(MaterialGlyph::contentCopy, colors::onSurfaceMuted));
    copy->setIconSize(QSize(20, 20));
    QObject::connect(copy, &QToolButton::clicked, this, [action = std::move(onCopy)] { action(); });

    _layout->setContentsMargins(16, 12, 10, 12);
    _layout->setSpacing(4);
    _layout->addLayout(texts, 1);
    _layout->addWidget(copy);
}

void CredentialRow::setValue(const QString& value) {
    _value->setText(value);
}

QString CredentialRow::value() const {
    return _value->text();
}

void CredentialRow::setTrailing(QToolButton* button) {
    button->setParent(this);
    // The copy button is the last item, so the new one goes in at its index: with the texts and
    // the copy button the count is 2, and index 1 lies between them.
    _layout->insertWidget(_layout->count() - 1, button);
}

}  // namespace norvu
