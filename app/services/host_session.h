// The host's side of one session, from the viewer's request to its end: the challenge, the
// judging of the proof, the local user's approval, the screen capture, the answer to the offer
// and the capability announcement on the control channel.
#pragma once

#include "models/device_identity.h"
#include "models/unattended_access_settings.h"
#include "services/auth_crypto.h"
#include "services/session.h"

#include <memory>

namespace norvu {

// What a proof is judged against, as it stands when the proof arrives.
struct HostCredentials {
    DeviceIdentity identity;
    UnattendedAccessSettings unattended;
    // Derived ahead; invalid where none was.
    ProofKeyFuture deviceKey;
    ProofKeyFuture unattendedKey;
};

class HostSession final : public Session {
    Q_OBJECT

  public:
    // An "incoming.request": the challenge goes out at once.
    HostSession(SessionContext context, std::optional<QString> sessionId, QString requester);

    // The request while it waits for its proof or the local user; none once sharing.
    std::shared_ptr<const IncomingZedezarion> incoming() const { return _incoming; }
    // Who asked, for as long as the session lasts.
    const QString& requester() const { return _requester; }

    QCoro::Task<void> judgeProof(QCborMap message, HostCredentials credentials);
    QCoro::Task<void> approve();
    // Tells the viewer the local user declined.
    void decline();
    QCoro::Task<void> acceptOffer(QCborMap message);

    bool holdsMedia() const override { return Session::holdsMedia() || _localStream; }
    QCoro::Task<void> release() override;

  private:
    void _sendResult(bool accepted, const QString& reason = {});
    void _announceCapability();

    const QString _requester;
    std::shared_ptr<const IncomingZedezarion> _incoming;
    std::optional<QString> _nonce;
    std::shared_ptr<MediaStream> _localStream;
    // Each approval counts one; an older one that resumes finds itself superseded.
    int _approvals = 0;
};

// Stops the stream's tracks and releases it; best effort.
QCoro::Task<void> disposeMediaStream(std::shared_ptr<MediaStream> stream);

}  // namespace norvu
