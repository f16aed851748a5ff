/*
 * Builds a row with the mark button and the names at the left, and a stretch that pushes the dot
 * to the right end. A click on the mark runs the action given to the constructor; in the other
 * direction, setStage passes the session's stage on to the dot.
 */
#include "ui/home/header.h"

#include "ui/home/zedezarion_dot.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvu {

Header::Header(std::function<void()> onShowCurrentSession, QWidget* parent)
    : QWidget(parent), _dot(new ZedezarionDot(this)) {
    auto* mark = new QToolButton(this);
    mark->setObjectName(QStringLiteral("show-current-session"));
    // The button shows just an icon, so one text serves as both tooltip and accessible name.
    const QString label = QStringLiteral("Show current remote session");
    mark->setToolTip(label);
    mark->setAccessibleName(label);
    mark->setIcon(materialIcon(MaterialGlyph::connectedTv, colors::onAccent));
    mark->setIconSize(QSize(26, 26));
    mark->setFixedSize(46, 46);
    mark->setCursor(Qt::PointingHandCursor);
    setStyleRole(mark, "brandMark");
    // Without an action the mark is disabled and sends no clicks, so the empty function, which
    // would throw, is not called. This test must come before the move below, which leaves the
    // parameter unspecified.
    mark->setEnabled(static_cast<bool>(onShowCurrentSession));
    QObject::connect(mark, &QToolButton::clicked, this,
                     [action = std::move(onShowCurrentSession)] { action(); });

    auto* name = new QLabel(QStringLiteral("NORVU ZEDEZAR"), this);
    setStyleRole(name, "brandName");
    auto* tagline = new QLabel(QStringLiteral("Secure screen sharing"), this);
    setStyleRole(tagline, "tagline");
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(name);
    names->addWidget(tagline);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(mark);
    layout->addLayout(names);
    layout->addStretch(1);
    layout->addWidget(_dot);
}

void Header::setStage(SessionStage stage) {
    _dot->setStage(stage);
}

}  // namespace norvu
