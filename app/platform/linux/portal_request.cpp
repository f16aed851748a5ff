/*
 * Turns the portal's call-then-signal exchange into one awaitable call. PortalRequest::call
 * subscribes to the request object, sends the method call and waits for finished, which is emitted
 * on an answer, on the portal's disappearance or on a withdrawal. The signal does not say which,
 * so call reads _withdrawn and _answer afterwards.
 */
#include "platform/linux/portal_request.h"

#include "base/failures.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <atomic>
#include <memory>

namespace norvu {

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

}  // namespace

QString portalHandleToken() {
    static std::atomic<quint64> counter{0};
    // The counter is raised before use, so the first token is norvu1; being atomic, it gives two
    // threads different tokens.
    return QStringLiteral("norvu%1").arg(++counter);
}

PortalRequest::PortalRequest(QDBusConnection bus) : _bus(std::move(bus)) {}

bool PortalRequest::_listen(const QString& path) {
    _path = path;
    return _bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                        SLOT(_response(uint, QVariantMap)));
}

void PortalRequest::_response(uint code, const QVariantMap& results) {
    // Only the first answer counts; a later one neither replaces it nor emits finished again.
    if (!_answer) {
        _answer = PortalAnswer{code, results};
        emit finished();
    }
}

void PortalRequest::_portalGone() {
    // _answer stays empty, which call reports as a portal that stopped.
    emit finished();
}

void PortalRequest::_withdraw() {
    // After an answer there is no question left to close, and a second withdrawal must not close
    // it twice.
    if (_answer || _withdrawn) {
        return;
    }
    _withdrawn = true;
    // Closes the portal's question; the portal then sends no answer.
    _bus.send(QDBusMessage::createMethodCall(portalService, _path, requestInterface,
                                             QStringLiteral("Close")));
    emit finished();
}

QCoro::Task<PortalAnswer> PortalRequest::call(QDBusConnection bus, QString interface,
                                              QString method, QVariantList arguments,
                                              std::shared_ptr<PortalCancellation> cancellation,
                                              quint64 since) {
    // The caller took `since` when its flow began. If it was 3 and the count is now 4, the request
    // fails before the user is asked anything.
    if (cancellation->withdrawals() != since) {
        throw StateError(portalRequestWithdrawnText);
    }
    if (!bus.isConnected() || arguments.isEmpty()) {
        throw StateError(QStringLiteral("The desktop portal cannot be reached."));
    }
    // Owned by the coroutine: however call ends, the request is destroyed and its signal
    // connections go with it.
    const std::unique_ptr<PortalRequest> request(new PortalRequest(bus));
    connect(cancellation.get(), &PortalCancellation::withdrawn, request.get(),
            &PortalRequest::_withdraw);
    // The answer may come before the call's reply: the request object is listened to first, at
    // the path the portal derives from this connection's name and the token.
    const QString token = portalHandleToken();
    // A connection named :1.42 becomes 1_42, so with the token norvu7 the expected path ends in
    // /request/1_42/norvu7.
    const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected =
        portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    request->_listen(expected);
    QDBusServiceWatcher watcher(portalService, bus, QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, request.get(),
            &PortalRequest::_portalGone);

    // The options map is taken out, given the token and put back last, so the caller's own options
    // are kept.
    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage message =
        QDBusMessage::createMethodCall(portalService, portalPath, interface, method);
    message.setArguments(arguments);
    const QDBusPendingReply<QDBusObjectPath> reply = co_await bus.asyncCall(message);
    if (reply.isError()) {
        throw StateError(QStringLiteral("The desktop portal failed: ") + reply.error().message());
    }
    // Portals older than handle tokens choose the path themselves.
    if (reply.value().path() != expected && !request->_answer) {
        request->_listen(reply.value().path());
    }
    // An answer or withdrawal that arrived during the wait for the reply has already emitted
    // finished; waiting for the signal now could last forever.
    if (!request->_answer && !request->_withdrawn) {
        co_await qCoro(request.get(), &PortalRequest::finished);
    }
    // Tested before the answer, since a withdrawn request usually has none and would be reported
    // as a stopped portal.
    if (request->_withdrawn) {
        throw StateError(portalRequestWithdrawnText);
    }
    if (!request->_answer) {
        throw StateError(QStringLiteral("The desktop portal stopped before it answered."));
    }
    co_return *request->_answer;
}

}  // namespace norvu
