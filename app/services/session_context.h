// What a session borrows from the controller that made it, and what it tells that controller.
// The controller outlives every session it makes; a session it has let go tells it nothing more.
#pragma once

#include "base/clock.h"
#include "models/session_state.h"
#include "platform/webrtc_facility.h"
#include "platform/webrtc_media_stream.h"
#include "services/broker_link.h"
#include "services/relay_settings.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace norvu {

class SessionOwner {
  public:
    // The published state; publish leaves the error mark as it is.
    virtual SessionStage stage() const = 0;
    virtual void publish(SessionStage stage, const QString& status) = 0;
    virtual void publishStatus(const QString& status) = 0;
    virtual void fail(const QString& message) = 0;
    virtual void notifyChanged() = 0;
    // Whether an unattended password may open a session now.
    virtual bool acceptsUnattended() const = 0;
    // Lets the current session go: it is released and acts no more.
    virtual QCoro::Task<void> releaseSession() = 0;
    // The peer connection ended; the session ends, telling the remote side when notifyRemote.
    virtual void connectionEnded(bool notifyRemote) = 0;
    // The remote screen arrived.
    virtual void remoteStreamArrived(std::shared_ptr<MediaStream> stream) = 0;

  protected:
    ~SessionOwner() = default;
};

struct SessionContext {
    BrokerLink& link;
    RelaySettings& relay;
    // None in a build without WebRTC.
    WebRtcFacility* webRtc;
    Clock& clock;
    SessionOwner& owner;
};

}  // namespace norvu
