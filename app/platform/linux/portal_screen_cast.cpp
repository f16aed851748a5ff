#include "platform/linux/portal_screen_cast.h"

#include "base/failures.h"
#include "platform/linux/portal_request.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace norvu {

namespace {

const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");

// Values of the interface.
constexpr uint monitorSource = 1;
constexpr uint embeddedCursor = 2;
constexpr uint persistUntilRevoked = 2;
// Restore tokens came with this version of the interface.
constexpr uint restoreTokenVersion = 4;

const QString versionProperty = QStringLiteral("version");
const QString cursorModesProperty = QStringLiteral("AvailableCursorModes");

QCoro::Task<QVariant> readProperty(QDBusConnection bus, QString name) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    message.setArguments({screenCastInterface, name});
    const QDBusPendingReply<QDBusVariant> reply = co_await bus.asyncCall(message);
    co_return reply.isError() ? QVariant() : reply.value().variant();
}

// Portals give the session's path as a text, older ones as an object path.
QString objectPath(const QVariant& value) {
    return value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>()
               ? value.value<QDBusObjectPath>().path()
               : value.toString();
}

// Throws unless the portal granted the request.
PortalAnswer granted(const PortalAnswer& answer) {
    if (answer.code != 0) {
        throw StateError(screenCastRefusedText);
    }
    return answer;
}

// The arguments are built by plain functions: g++ 12 fails to compile a coroutine that builds
// such nested lists of QStringLiteral keys in a co_await expression.
QCoro::Task<PortalAnswer> askPortal(QDBusConnection bus, const char* method, QVariantList arguments,
                                    const std::shared_ptr<PortalCancellation>& cancellation,
                                    quint64 since) {
    return PortalRequest::call(std::move(bus), screenCastInterface, QString::fromLatin1(method),
                               std::move(arguments), cancellation, since);
}

QVariantList createSessionArguments() {
    return {QVariantMap{{QStringLiteral("session_handle_token"), portalHandleToken()}}};
}

// Throws when the answer names no session.
QString sessionHandle(const PortalAnswer& created) {
    const QString session = objectPath(created.results.value(QStringLiteral("session_handle")));
    if (session.isEmpty()) {
        throw StateError(QStringLiteral("The desktop portal made no screen sharing session."));
    }
    return session;
}

// One whole screen, with the pointer drawn in where the portal can, and a grant that outlives
// the session where the portal keeps grants.
QVariantList selectSourcesArguments(const QString& session, uint version, uint cursorModes,
                                    const std::optional<QString>& restoreToken) {
    QVariantMap sources{{QStringLiteral("types"), monitorSource},
                        {QStringLiteral("multiple"), false}};
    if (cursorModes & embeddedCursor) {
        sources.insert(QStringLiteral("cursor_mode"), embeddedCursor);
    }
    if (version >= restoreTokenVersion) {
        sources.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (restoreToken && !restoreToken->isEmpty()) {
            sources.insert(QStringLiteral("restore_token"), *restoreToken);
        }
    }
    return {QVariant::fromValue(QDBusObjectPath(session)), sources};
}

QVariantList startArguments(const QString& session) {
    // No parent window: the portal's dialog stands on its own.
    return {QVariant::fromValue(QDBusObjectPath(session)), QString(), QVariantMap()};
}

std::optional<QString> startedRestoreToken(const PortalAnswer& started) {
    const QString token = started.results.value(QStringLiteral("restore_token")).toString();
    return token.isEmpty() ? std::nullopt : std::optional(token);
}

QDBusMessage openPipeWireRemoteMessage(const QString& session) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        portalService, portalPath, screenCastInterface, QStringLiteral("OpenPipeWireRemote"));
    message.setArguments({QVariant::fromValue(QDBusObjectPath(session)), QVariantMap()});
    return message;
}

// The first stream's node in the Start answer's "streams" (a list of node and properties).
// Throws when there is none.
quint32 firstStreamNode(const PortalAnswer& started) {
    const QVariant streams = started.results.value(QStringLiteral("streams"));
    const QDBusArgument list = streams.value<QDBusArgument>();
    if (streams.userType() != qMetaTypeId<QDBusArgument>() ||
        list.currentType() != QDBusArgument::ArrayType) {
        throw StateError(QStringLiteral("The desktop portal gave no screen to share."));
    }
    std::optional<quint32> node;
    list.beginArray();
    while (!list.atEnd()) {
        quint32 id = 0;
        QVariantMap properties;
        list.beginStructure();
        list >> id >> properties;
        list.endStructure();
        if (!node) {
            node = id;
        }
    }
    list.endArray();
    if (!node) {
        throw StateError(QStringLiteral("The desktop portal gave no screen to share."));
    }
    return *node;
}

}  // namespace

PortalScreenCast::PortalScreenCast(QDBusConnection bus, QString session)
    : _bus(std::move(bus)), _session(std::move(session)) {}

PortalScreenCast::~PortalScreenCast() {
    // Not waited for: the portal ends the cast when it reads this.
    _bus.send(QDBusMessage::createMethodCall(portalService, _session,
                                             QStringLiteral("org.freedesktop.portal.Session"),
                                             QStringLiteral("Close")));
}

QCoro::Task<std::unique_ptr<PortalScreenCast>> PortalScreenCast::open(
    QDBusConnection bus, std::optional<QString> restoreToken,
    std::shared_ptr<PortalCancellation> cancellation) {
    // Withdrawn from now on, also between two of the portal's questions.
    const quint64 since = cancellation->withdrawals();
    const uint version = (co_await readProperty(bus, versionProperty)).toUInt();
    if (version == 0) {
        throw StateError(QStringLiteral("This desktop offers no screen sharing to programs."));
    }
    const uint cursorModes = (co_await readProperty(bus, cursorModesProperty)).toUInt();

    const PortalAnswer created = granted(
        co_await askPortal(bus, "CreateSession", createSessionArguments(), cancellation, since));
    const QString session = sessionHandle(created);
    // From here on the session is closed however the cast ends.
    std::unique_ptr<PortalScreenCast> cast(new PortalScreenCast(bus, session));

    std::optional<PortalAnswer> selected;
    try {
        selected =
            co_await askPortal(bus, "SelectSources",
                               selectSourcesArguments(session, version, cursorModes, restoreToken),
                               cancellation, since);
    } catch (const StateError&) {
        // A token the portal cannot read fails the call itself; without it the portal asks.
        if (!restoreToken || cancellation->withdrawals() != since) {
            throw;
        }
    }
    if (!selected) {
        selected =
            co_await askPortal(bus, "SelectSources",
                               selectSourcesArguments(session, version, cursorModes, std::nullopt),
                               cancellation, since);
    }
    granted(*selected);
    const PortalAnswer started =
        granted(co_await askPortal(bus, "Start", startArguments(session), cancellation, since));
    cast->_nodeId = firstStreamNode(started);
    cast->_restoreToken = startedRestoreToken(started);

    const QDBusPendingReply<QDBusUnixFileDescriptor> remote =
        co_await bus.asyncCall(openPipeWireRemoteMessage(session));
    if (remote.isError() || !remote.value().isValid()) {
        throw StateError(QStringLiteral("The screen's stream could not be opened."));
    }
    cast->_pipeWire = remote.value();
    co_return cast;
}

}  // namespace norvu
