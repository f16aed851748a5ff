// The observable state of a session controller: its stage, the kinds of access an incoming
// request can be granted, a viewer window's title mode, and the pending incoming request.
#pragma once

#include <QString>

#include <memory>

namespace norvu {

enum class SessionStage {
    starting,
    offline,
    connecting,
    available,
    authenticating,
    awaitingApproval,
    preparingShare,
    sharing,
    viewing,
    error,
};

// The stage's name, as the command line and logs show it.
QString sessionStageName(SessionStage stage);

enum class IncomingAccessKind { attended, unattended, rejected };

enum class ViewerSessionMode { connecting, interactive, viewOnly, inactive };

// The wire text of a title mode: its name.
QString viewerSessionModeText(ViewerSessionMode mode);

// A pending incoming request. Records are replaced, never changed, and the approval recognises a
// stale one by identity, so they are handed around as shared pointers to const.
class IncomingZedezarion {
  public:
    // The access kind counts only once the request is authenticated.
    IncomingZedezarion(QString sessionId, QString fromId, bool authenticated,
                       IncomingAccessKind accessKind = IncomingAccessKind::attended)
        : _sessionId(std::move(sessionId)),
          _fromId(std::move(fromId)),
          _authenticated(authenticated),
          _accessKind(accessKind) {}

    const QString& sessionId() const { return _sessionId; }
    const QString& fromId() const { return _fromId; }
    bool authenticated() const { return _authenticated; }
    // Which password the requester proved.
    IncomingAccessKind accessKind() const { return _accessKind; }

    // The same request, now authenticated with the given kind of password.
    std::shared_ptr<const IncomingZedezarion> authenticatedAs(IncomingAccessKind accessKind) const {
        return std::make_shared<const IncomingZedezarion>(_sessionId, _fromId, true, accessKind);
    }

  private:
    QString _sessionId;
    QString _fromId;
    bool _authenticated;
    IncomingAccessKind _accessKind;
};

}  // namespace norvu
