#include "ui/home/this_device_card.h"

#include "ui/home/credential_row.h"
#include "views/material_icon.h"
#include "views/style_role.h"
#include "views/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvu {

ThisDeviceCard::ThisDeviceCard(const SessionPresenter& session, ThisDeviceCardActions actions,
                               QWidget* parent)
    : Panel(QStringLiteral("THIS DEVICE"), QStringLiteral("Allow a connection"),
            MaterialGlyph::desktopWindows, parent),
      _session(session),
      _actions(std::move(actions)),
      _pages(new QStackedWidget(this)),
      _deviceId(new CredentialRow(QStringLiteral("DEVICE ID"), [this] { _copy(false); })),
      _password(new CredentialRow(QStringLiteral("PASSWORD"), [this] { _copy(true); })),
      _toggle(new QToolButton),
      _source(new QLabel) {
    setObjectName(QStringLiteral("this-device-card"));
    auto* settings = new QToolButton;
    settings->setObjectName(QStringLiteral("unattended-access-settings"));
    setStyleRole(settings, "icon");
    settings->setIconSize(QSize(20, 20));
    settings->setIcon(materialIcon(MaterialGlyph::settings, colors::onSurfaceMuted));
    settings->setToolTip(QStringLiteral("Unattended access settings"));
    settings->setAccessibleName(QStringLiteral("Unattended access settings"));
    QObject::connect(settings, &QToolButton::clicked, this,
                     [this] { _actions.editUnattendedAccess(); });
    addHeaderControl(settings);

    // Until the identity is loaded: a spinner-like busy bar in a box of the details' height.
    auto* loading = new QWidget;
    loading->setFixedHeight(166);
    auto* busy = new QProgressBar(loading);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedHeight(4);
    busy->setAccessibleName(QStringLiteral("Loading this device's details"));
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(busy);
    loadingLayout->addStretch(1);

    auto* details = new QWidget;
    auto* intro = new QLabel(QStringLiteral("Share these details only with someone you trust."));
    intro->setWordWrap(true);
    setStyleRole(intro, "muted");
    setStyleRole(_toggle, "icon");
    _toggle->setIconSize(QSize(20, 20));
    _toggle->setObjectName(QStringLiteral("device-password-toggle"));
    QObject::connect(_toggle, &QToolButton::clicked, this, [this] { _actions.togglePassword(); });
    _password->setTrailing(_toggle);

    auto* fingerprint = new QLabel;
    fingerprint->setPixmap(materialPixmap(MaterialGlyph::fingerprint, colors::onSurfaceMuted, 18,
                                          devicePixelRatioF()));
    setStyleRole(_source, "muted");
    _source->setTextFormat(Qt::PlainText);
    auto* reset = new QPushButton(QStringLiteral("New password"));
    reset->setObjectName(QStringLiteral("new-password"));
    setStyleRole(reset, "text");
    reset->setIcon(materialIcon(MaterialGlyph::refresh, colors::accent));
    QObject::connect(reset, &QPushButton::clicked, this, [this] { _actions.resetPassword(); });
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->addWidget(fingerprint);
    footer->addWidget(_source, 1);
    footer->addWidget(reset);

    auto* detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->setSpacing(12);
    detailsLayout->addWidget(intro);
    detailsLayout->addWidget(_deviceId);
    detailsLayout->addWidget(_password);
    detailsLayout->addLayout(footer);

    _pages->addWidget(loading);
    _pages->addWidget(details);
    content()->addWidget(_pages);
}

void ThisDeviceCard::refresh(bool showPassword) {
    const auto& identity = _session.identity();
    if (!identity) {
        _pages->setCurrentIndex(0);
        return;
    }
    _pages->setCurrentIndex(1);
    _deviceId->setValue(identity->deviceId());
    _password->setValue(showPassword ? identity->password() : QString::fromUtf8(passwordMask));
    const QString toggleText =
        showPassword ? QStringLiteral("Hide password") : QStringLiteral("Show password");
    _toggle->setToolTip(toggleText);
    _toggle->setAccessibleName(toggleText);
    _toggle->setIcon(
        materialIcon(showPassword ? MaterialGlyph::visibilityOff : MaterialGlyph::visibility,
                     colors::onSurfaceMuted));
    _source->setText(QStringLiteral("ID source: ") + identity->idSource());
}

void ThisDeviceCard::_copy(bool password) {
    const auto& identity = _session.identity();
    if (!identity) {
        return;
    }
    if (password) {
        _actions.copy(identity->password(), QStringLiteral("Password"));
    } else {
        _actions.copy(identity->deviceId(), QStringLiteral("Device ID"));
    }
}

}  // namespace norvu
