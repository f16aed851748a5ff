/*
 * Keeps the sessions by ID, with a second index from each participant to its session IDs, so that
 * a closing connection finds its sessions without a full scan. _insert and close change both
 * together; an entry in only one would leave takesPart and findFor disagreeing. Callers get
 * copies, which stay valid after the session has left the table.
 */
#include "session_table.h"

#include "base/secure_random.h"

namespace norvu::broker {

namespace {

QString newSessionId() {
    // The 16 bytes become 22 characters that need no escaping in a URL.
    return QString::fromLatin1(secureRandomBytes(16).toBase64(QByteArray::Base64UrlEncoding |
                                                              QByteArray::OmitTrailingEquals));
}

}  // namespace

BrokerSession::BrokerSession(QString id, ConnectionId viewer, ConnectionId host)
    : _id(std::move(id)), _viewer(viewer), _host(host) {}

bool BrokerSession::involves(ConnectionId connection) const {
    return connection == _viewer || connection == _host;
}

ConnectionId BrokerSession::peerOf(ConnectionId participant) const {
    // Anything other than the viewer gets the viewer back, even a stranger, so callers check
    // involves or use findFor first.
    return participant == _viewer ? _host : _viewer;
}

BrokerSession SessionTable::open(ConnectionId viewer, ConnectionId host) {
    return _insert(BrokerSession(newSessionId(), viewer, host));
}

std::optional<BrokerSession> SessionTable::adopt(const QString& id, ConnectionId viewer,
                                                 ConnectionId host) {
    if (_sessions.contains(id)) {
        return std::nullopt;
    }
    return _insert(BrokerSession(id, viewer, host));
}

BrokerSession SessionTable::_insert(BrokerSession session) {
    _sessions.insert(session.id(), session);
    _sessionIdsByConnection.insert(session.viewer(), session.id());
    _sessionIdsByConnection.insert(session.host(), session.id());
    return session;
}

std::optional<BrokerSession> SessionTable::findFor(const QString& sessionId,
                                                   ConnectionId participant) const {
    const auto it = _sessions.constFind(sessionId);
    // An unknown ID and another connection's session give the same answer, so the caller cannot
    // tell them apart.
    if (it == _sessions.constEnd() || !it->involves(participant)) {
        return std::nullopt;
    }
    return *it;
}

void SessionTable::close(const BrokerSession& session) {
    _sessions.remove(session.id());
    // Removes just this pair, since the connection may take part in other sessions. Closing a
    // session that is already gone changes nothing.
    _sessionIdsByConnection.remove(session.viewer(), session.id());
    _sessionIdsByConnection.remove(session.host(), session.id());
}

std::vector<BrokerSession> SessionTable::closeAllOf(ConnectionId connection) {
    std::vector<BrokerSession> closed;
    for (const QString& sessionId : _sessionIdsByConnection.values(connection)) {
        if (const auto it = _sessions.constFind(sessionId); it != _sessions.constEnd()) {
            closed.push_back(*it);
        }
    }
    // Closing waits until the copies are made, because close removes the entries they are read
    // from.
    for (const BrokerSession& session : closed) {
        close(session);
    }
    return closed;
}

}  // namespace norvu::broker
