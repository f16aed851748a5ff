#include "ui/home/sharing_panel.h"

#include "views/display_text.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace norvu {

SharingPanel::SharingPanel(std::function<void()> onStop, QWidget* parent)
    : QFrame(parent),
      _title(new QLabel(this)),
      _stop(new QPushButton(QStringLiteral("Stop sharing"), this)) {
    setObjectName(QStringLiteral("sharing-panel"));
    setStyleRole(this, "card");
    setStyleState(this, "live");

    auto* badge = new QLabel(this);
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(
        materialPixmap(MaterialGlyph::screenShare, colors::errorIcon, 26, devicePixelRatioF()));
    setStyleRole(badge, "liveBadge");

    setStyleRole(_title, "title");
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    auto* body = new QLabel(QStringLiteral("They see your screen until you stop sharing."), this);
    body->setWordWrap(true);
    setStyleRole(body, "muted");
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(_title);
    texts->addWidget(body);

    _stop->setObjectName(QStringLiteral("stop-sharing"));
    setStyleRole(_stop, "danger");
    _stop->setIcon(materialIcon(MaterialGlyph::stopScreenShare, colors::page));
    QObject::connect(_stop, &QPushButton::clicked, this,
                     [action = std::move(onStop)] { action(); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(16);
    layout->addWidget(badge, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    layout->addWidget(_stop, 0, Qt::AlignVCenter);
}

void SharingPanel::setViewer(const QString& deviceId) {
    const QString title = QStringLiteral("Sharing with ") + isolatedDisplayText(deviceId);
    _title->setText(title);
    setAccessibleName(title);
}

}  // namespace norvu
