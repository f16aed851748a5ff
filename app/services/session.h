// What a host's and a viewer's session have in common: the session ID the broker gave, the
// messages sent in it, and its peer connection. The controller makes one when a session starts
// and releases it when the session ends; a released session acts on nothing any more.
#pragma once

#include "services/peer_link.h"
#include "services/session_context.h"

#include <QCborMap>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace norvu {

class Session : public QObject {
    Q_OBJECT

  public:
    Session(SessionContext context, std::optional<QString> sessionId);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::optional<QString>& sessionId() const { return _sessionId; }
    // Sends the message with the session ID; without one it is dropped. Throws StateError
    // without a broker link.
    void send(QCborMap message);
    // "webrtc.answer" and "webrtc.ice" are handled alike in both roles.
    QCoro::Task<void> applyAnswer(QCborMap message);
    QCoro::Task<void> addRemoteCandidate(QCborMap message);
    // A session that holds a peer connection or a captured screen cannot move to another broker.
    virtual bool holdsMedia() const { return _peer.exists(); }
    bool released() const { return _released; }
    // Closes everything the session holds; best effort.
    virtual QCoro::Task<void> release();

  protected:
    SessionContext _context;
    std::optional<QString> _sessionId;
    PeerLink _peer;
    bool _released = false;
};

}  // namespace norvu
