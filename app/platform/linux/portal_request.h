// One request to the desktop portal: a method call whose real answer comes later, as the Response
// signal of a request object, often only after the portal has asked its user. Aims at never
// waiting for an answer that cannot come: a portal that goes away ends the wait.
#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace norvu {

// Lets the owner of portal requests withdraw those that wait: each one's question is closed and
// the request fails. A count of withdrawals tells a flow between two requests that it was
// withdrawn meanwhile.
class PortalCancellation final : public QObject {
    Q_OBJECT

  public:
    quint64 withdrawals() const { return _withdrawals; }
    void withdraw() {
        ++_withdrawals;
        emit withdrawn();
    }

  signals:
    void withdrawn();

  private:
    quint64 _withdrawals = 0;
};

// What a withdrawn request fails with.
inline const QString portalRequestWithdrawnText = QStringLiteral("Screen sharing was withdrawn.");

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
    // when the call fails or the portal goes away before it answers, and with
    // portalRequestWithdrawnText when the cancellation has more withdrawals than `since`, before
    // or during the wait.
    static QCoro::Task<PortalAnswer> call(QDBusConnection bus, QString interface, QString method,
                                          QVariantList arguments,
                                          std::shared_ptr<PortalCancellation> cancellation,
                                          quint64 since);

  signals:
    void finished();

  private:
    explicit PortalRequest(QDBusConnection bus);
    // Listens for the answer on the request object at the path.
    bool _listen(const QString& path);

  private slots:
    void _response(uint code, const QVariantMap& results);
    void _portalGone();
    void _withdraw();

  private:
    QDBusConnection _bus;
    QString _path;                        // the request object, once known
    std::optional<PortalAnswer> _answer;  // none while waiting, and when the portal went away
    bool _withdrawn = false;
};

// A token no other request or session of this process uses.
QString portalHandleToken();

// The desktop portal's well-known name and object.
inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

}  // namespace norvu
