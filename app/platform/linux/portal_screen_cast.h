// One screen cast granted by the desktop portal's ScreenCast interface: the portal asks its user
// which screen to share (unless a restore token from an earlier grant lets it skip that) and
// hands over a PipeWire connection carrying the screen's stream. The grant ends with this object.
#pragma once

#include "platform/linux/portal_request.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <memory>
#include <optional>

namespace norvu {

// What the person in front of the screen is told when the portal refused the screen.
inline const QString screenCastRefusedText =
    QStringLiteral("Screen sharing was not allowed on this computer.");

class PortalScreenCast final {
  public:
    // Asks for one whole screen with the pointer drawn in. Throws StateError with
    // screenCastRefusedText when the portal's user or the portal refused, with
    // portalRequestWithdrawnText when the cancellation withdrew it meanwhile, and with another
    // text when there is no portal or it fails.
    static QCoro::Task<std::unique_ptr<PortalScreenCast>> open(
        QDBusConnection bus, std::optional<QString> restoreToken,
        std::shared_ptr<PortalCancellation> cancellation);
    ~PortalScreenCast();
    PortalScreenCast(const PortalScreenCast&) = delete;
    PortalScreenCast& operator=(const PortalScreenCast&) = delete;

    // The connection to PipeWire, open while this lives.
    int pipeWireFd() const { return _pipeWire.fileDescriptor(); }
    // The screen's stream on that connection.
    quint32 nodeId() const { return _nodeId; }
    // Lets a later cast of the same screen skip the question; none where the portal gives none.
    const std::optional<QString>& restoreToken() const { return _restoreToken; }

  private:
    PortalScreenCast(QDBusConnection bus, QString session);

    QDBusConnection _bus;
    QString _session;  // the portal's session object, closed at the end
    QDBusUnixFileDescriptor _pipeWire;
    quint32 _nodeId = 0;
    std::optional<QString> _restoreToken;
};

}  // namespace norvu
