/*
 * Maps session stages and viewer modes to fixed texts that match the enumerator names. The
 * functions keep no state and are independent of each other.
 */
#include "models/session_state.h"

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

// These texts cross the wire, so renaming an enumerator must not change them unless the receiving
// side changes too.
QString viewerSessionModeText(ViewerSessionMode mode) {
    switch (mode) {
        case ViewerSessionMode::connecting:
            return QStringLiteral("connecting");
        case ViewerSessionMode::interactive:
            return QStringLiteral("interactive");
        case ViewerSessionMode::viewOnly:
            return QStringLiteral("viewOnly");
        case ViewerSessionMode::inactive:
            return QStringLiteral("inactive");
    }
    return {};
}

}  // namespace norvu
