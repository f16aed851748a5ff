/*
 * Subscribes to the settings portal's change signal, then asks for the current value once without
 * blocking. The reply and each later signal for the setting end in _take, which unwraps the value,
 * stores it as a yes or no and emits changed(). When the bus cannot be reached, the read fails or
 * the value is not a number, nothing is stored and nothing is emitted.
 */
#include "desktop_colour_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace norvu::linux_host {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colourScheme = QStringLiteral("color-scheme");

// Portals have answered with the value in one variant or in two.
QVariant unwrapped(QVariant value) {
    // Each pass strips one layer: a number inside two variants takes two passes, a bare number
    // none.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

}  // namespace

DesktopColourScheme::DesktopColourScheme(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Subscribed before the read is sent, so that a change made between the two is still heard.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                this, SLOT(_settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << appearance << colourScheme;
    // A desktop without a portal answers at once instead of starting one.
    read.setAutoStartService(false);
    // A child of this object, so an answer still pending when this is destroyed goes with it and
    // the lambda never runs on a dead object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QVariant> reply = *call;
                if (!reply.isError()) {
                    _take(reply.value());
                }
                call->deleteLater();
            });
}

void DesktopColourScheme::_settingChanged(const QString& group, const QString& key,
                                          const QDBusVariant& value) {
    if (group == appearance && key == colourScheme) {
        _take(value.variant());
    }
}

void DesktopColourScheme::_take(const QVariant& value) {
    bool ok = false;
    const uint scheme = unwrapped(value).toUInt(&ok);
    // The last known choice stands when the value is no number.
    if (!ok) {
        return;
    }
    // 1 asks for dark; 0 (no preference) and 2 (light) for light.
    _dark = scheme == 1;
    emit changed();
}

}  // namespace norvu::linux_host
