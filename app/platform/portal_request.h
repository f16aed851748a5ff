// One request to the desktop portal: a method call whose real answer comes later, as the Response
// signal of a request object, often only after the portal has asked its user. Aims at never
// waiting for an answer that cannot come: a portal that goes away ends the wait.
#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace norvu {

// What the portal answered: 0 granted, 1 cancelled by its user, 2 refused for another reason.
struct PortalAnswer {
    uint code = 2;
    QVariantMap results;
};

class PortalRequest final : public QObject {
    Q_OBJECT

  public:
    // Calls the portal interface's method with the arguments, whose last one is the options map
    // (the request's handle token is added to it), and waits for the answer. Throws StateError
    // when the call fails or the portal goes away before it answers.
    static QCoro::Task<PortalAnswer> call(QDBusConnection bus, QString interface, QString method,
                                          QVariantList arguments);

  signals:
    void finished();

  private:
    explicit PortalRequest(QDBusConnection bus);
    // Listens for the answer on the request object at the path.
    bool _listen(const QString& path);

  private slots:
    void _response(uint code, const QVariantMap& results);
    void _portalGone();

  private:
    QDBusConnection _bus;
    std::optional<PortalAnswer> _answer;  // none while waiting, and when the portal went away
};

// A token no other request or session of this process uses.
QString portalHandleToken();

// The desktop portal's well-known name and object.
inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

}  // namespace norvu
