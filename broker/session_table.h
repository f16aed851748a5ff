#pragma once

#include "connection_id.h"

#include <QHash>
#include <QMultiHash>
#include <QString>

#include <optional>
#include <vector>

namespace norvu::broker {

// One session: its ID and the viewer and host connections it joins. Immutable; a session ends by
// leaving the table.
class BrokerSession {
  public:
    BrokerSession(QString id, ConnectionId viewer, ConnectionId host);

    const QString& id() const noexcept { return _id; }
    ConnectionId viewer() const noexcept { return _viewer; }
    ConnectionId host() const noexcept { return _host; }

    bool involves(ConnectionId connection) const;
    // The other participant; `participant` must be one of the two.
    ConnectionId peerOf(ConnectionId participant) const;

  private:
    QString _id;
    ConnectionId _viewer;
    ConnectionId _host;
};

// The sessions the broker relays: which two connections each session ID joins. Session IDs are
// random and unguessable, and a message is relayed only between the session's own participants.
class SessionTable {
  public:
    SessionTable() = default;
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // A new session under a fresh 128-bit random ID. Throws StateError when the random
    // generator fails.
    BrokerSession open(ConnectionId viewer, ConnectionId host);
    // A session another instance opened, under its ID; none when that ID is taken here.
    std::optional<BrokerSession> adopt(const QString& id, ConnectionId viewer, ConnectionId host);

    // The session `sessionId` names, only when `participant` takes part in it.
    std::optional<BrokerSession> findFor(const QString& sessionId, ConnectionId participant) const;

    bool takesPart(ConnectionId connection) const {
        return _sessionIdsByConnection.contains(connection);
    }

    void close(const BrokerSession& session);
    // Closes every session the connection takes part in and returns them.
    std::vector<BrokerSession> closeAllOf(ConnectionId connection);

  private:
    BrokerSession _insert(BrokerSession session);

    QHash<QString, BrokerSession> _sessions;
    QMultiHash<ConnectionId, QString> _sessionIdsByConnection;
};

}  // namespace norvu::broker
