#include "ui/home/incoming_approval.h"

#include "views/display_text.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace norvu {

IncomingApproval::IncomingApproval(std::function<void()> onDecline, std::function<void()> onStart,
                                   QWidget* parent)
    : QFrame(parent),
      _title(new QLabel(this)),
      _access(new QLabel(this)),
      _body(new QLabel(this)),
      _start(new QPushButton(QStringLiteral("Start attended sharing"), this)) {
    setObjectName(QStringLiteral("incoming-approval"));
    setStyleRole(this, "card");
    setStyleState(this, "highlighted");

    auto* badge = new QLabel(this);
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(
        materialPixmap(MaterialGlyph::verifiedUser, colors::accent, 26, devicePixelRatioF()));
    setStyleRole(badge, "badge");

    setStyleRole(_title, "title");
    _access->setObjectName(QStringLiteral("incoming-access-kind"));
    setStyleRole(_access, "accentText");
    _access->hide();
    _body->setWordWrap(true);
    _body->setTextFormat(Qt::PlainText);
    // The texts keep beside the badge, as wide as they may be up to their limit, so that they
    // wrap into as few lines as they can.
    auto* textColumn = new QWidget(this);
    textColumn->setMinimumWidth(220);
    textColumn->setMaximumWidth(500);
    textColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* texts = new QVBoxLayout(textColumn);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    texts->addWidget(_title);
    texts->addWidget(_access);
    texts->addWidget(_body);

    auto* decline = new QPushButton(QStringLiteral("Decline"), this);
    decline->setObjectName(QStringLiteral("decline-incoming"));
    setStyleRole(decline, "outlined");
    QObject::connect(decline, &QPushButton::clicked, this,
                     [action = std::move(onDecline)] { action(); });
    _start->setObjectName(QStringLiteral("start-attended-sharing"));
    setStyleRole(_start, "primary");
    _start->setIcon(materialIcon(MaterialGlyph::screenShare, colors::onAccent));
    QObject::connect(_start, &QPushButton::clicked, this,
                     [action = std::move(onStart)] { action(); });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(decline);
    buttons->addWidget(_start);
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(badge, 0, Qt::AlignTop);
    top->addWidget(textColumn, 1);
    _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _layout->setContentsMargins(22, 18, 22, 18);
    _layout->setSpacing(12);
    _layout->addLayout(top, 1);
    _layout->addLayout(buttons);
}

// The limit itself counts as wide: with oneLineWidth at 900, a width of 900 gives one line and 899
// gives two.
void IncomingApproval::resizeEvent(QResizeEvent* event) {
    // Wraps onto a second line when the window is narrow: the buttons go below the texts.
    _layout->setDirection(width() >= oneLineWidth ? QBoxLayout::LeftToRight
                                                  : QBoxLayout::TopToBottom);
    QFrame::resizeEvent(event);
}

void IncomingApproval::setRequest(const IncomingZedezarion& request) {
    _title->setText(request.authenticated()
                        ? QStringLiteral("Authenticated attended-support request")
                        : QStringLiteral("Verifying connection request"));
    _body->setText(isolatedDisplayText(request.fromId()) +
                   QStringLiteral(" wants to view and control your screen. Only continue if you "
                                  "recognize this device. Android will ask you to approve screen "
                                  "capture next."));
    _access->setText(request.accessKind() == IncomingAccessKind::unattended
                         ? QStringLiteral("Requested with your permanent password")
                         : QStringLiteral("Requested with this device's password"));
    _access->setVisible(request.authenticated() &&
                        request.accessKind() != IncomingAccessKind::rejected);
    _start->setEnabled(request.authenticated());
}

}  // namespace norvu
