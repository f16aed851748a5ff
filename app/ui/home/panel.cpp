#include "ui/home/panel.h"

#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace norvu {

Panel::Panel(const QString& eyebrow, const QString& title, MaterialGlyph icon, QWidget* parent)
    : QFrame(parent), _top(new QHBoxLayout), _content(new QVBoxLayout) {
    setStyleRole(this, "card");
    auto* iconTile = new QLabel(this);
    iconTile->setFixedSize(44, 44);
    iconTile->setAlignment(Qt::AlignCenter);
    iconTile->setPixmap(materialPixmap(icon, colors::accent, 24, devicePixelRatioF()));
    setStyleRole(iconTile, "iconTile");
    auto* eyebrowLabel = new QLabel(eyebrow, this);
    setStyleRole(eyebrowLabel, "eyebrow");
    auto* titleLabel = new QLabel(title, this);
    setStyleRole(titleLabel, "title");
    titleLabel->setAccessibleName(title);

    auto* headings = new QVBoxLayout;
    headings->setSpacing(2);
    headings->addWidget(eyebrowLabel);
    headings->addWidget(titleLabel);
    _top->setSpacing(14);
    _top->addWidget(iconTile);
    _top->addLayout(headings, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 24);
    layout->setSpacing(18);
    layout->addLayout(_top);
    _content->setSpacing(12);
    layout->addLayout(_content);
    layout->addStretch(1);
}

void Panel::addHeaderControl(QWidget* control) {
    _top->addWidget(control, 0, Qt::AlignTop);
}

}  // namespace norvu
