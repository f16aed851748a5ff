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
    IncomingZedezarion(QString sessionId, QString fromId, bool authenticated)
        : _sessionId(std::move(sessionId)),
          _fromId(std::move(fromId)),
          _authenticated(authenticated) {}

    const QString& sessionId() const { return _sessionId; }
    const QString& fromId() const { return _fromId; }
    bool authenticated() const { return _authenticated; }

    // The same request, now authenticated.
    std::shared_ptr<const IncomingZedezarion> copyWith() const {
        return std::make_shared<const IncomingZedezarion>(_sessionId, _fromId, true);
    }

  private:
    QString _sessionId;
    QString _fromId;
    bool _authenticated;
};

}  // namespace norvu
