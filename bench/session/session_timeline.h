// Where a session's set-up time goes, seen from the viewer: the moments its broker messages leave
// and arrive and its peer connection changes state, recorded without touching the controller by
// wrapping the two facilities it is given.
#pragma once

#include "platform/web_socket_channel.h"
#include "platform/webrtc_facility.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace norvu::bench {

// The first time each event happened since the last start(), in milliseconds.
class SessionTimeline {
  public:
    void start();
    void mark(const QString& event);
    std::optional<qint64> at(const QString& event) const;
    // The event that happened last, for a set-up that never finished: "none" before any.
    QString latest() const;

  private:
    QElapsedTimer _clock;
    QMap<QString, qint64> _events;
};

// Channels that mark "sent TYPE" and "received TYPE" for every broker message.
WebSocketChannelFactory tracedChannelFactory(WebSocketChannelFactory inner,
                                             std::shared_ptr<SessionTimeline> timeline);

// A facility whose peer connections mark "connected" and "track".
std::shared_ptr<WebRtcFacility> tracedWebRtc(std::shared_ptr<WebRtcFacility> inner,
                                             std::shared_ptr<SessionTimeline> timeline);

}  // namespace norvu::bench
