#include "models/session_state.h"

#include "base/window_control_protocol.h"

namespace norvu {

QString sessionStageName(SessionStage stage) {
    // There is no default case, so a compiler with switch warnings on can point out a newly added
    // stage that has no text.
    switch (stage) {
        case SessionStage::starting:
            return QStringLiteral("starting");
        case SessionStage::offline:
            return QStringLiteral("offline");
        case SessionStage::connecting:
            return QStringLiteral("connecting");
        case SessionStage::available:
            return QStringLiteral("available");
        case SessionStage::authenticating:
            return QStringLiteral("authenticating");
        case SessionStage::awaitingApproval:
            return QStringLiteral("awaitingApproval");
        case SessionStage::preparingShare:
            return QStringLiteral("preparingShare");
        case SessionStage::sharing:
            return QStringLiteral("sharing");
        case SessionStage::viewing:
            return QStringLiteral("viewing");
        case SessionStage::error:
            return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the
    // result is a null string.
    return {};
}

QString viewerSessionModeText(ViewerSessionMode mode) {
    switch (mode) {
        case ViewerSessionMode::connecting:
            return QString::fromLatin1(window_control::connectingModeText);
        case ViewerSessionMode::interactive:
            return QString::fromLatin1(window_control::interactiveModeText);
        case ViewerSessionMode::viewOnly:
            return QString::fromLatin1(window_control::viewOnlyModeText);
        case ViewerSessionMode::inactive:
            return QString::fromLatin1(window_control::inactiveModeText);
    }
    return {};
}

}  // namespace norvu
