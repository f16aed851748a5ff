// A video track the other side sends: its decoded pictures and counts wait in a frame hub for
// the renderer that shows the track's stream.
#pragma once

#include "platform/gst_video_frame_hub.h"
#include "platform/webrtc_media_stream.h"

#include <memory>

namespace norvu {

class GstRemoteVideoTrack final : public MediaStreamTrack {
  public:
    explicit GstRemoteVideoTrack(std::shared_ptr<GstVideoFrameHub> hub) : _hub(std::move(hub)) {}

    QString kind() const override { return QStringLiteral("video"); }
    // The media ends with the peer connection; a stopped remote track only stops being shown.
    QCoro::Task<void> stop() override;

    const std::shared_ptr<GstVideoFrameHub>& hub() const { return _hub; }

  private:
    std::shared_ptr<GstVideoFrameHub> _hub;
};

}  // namespace norvu
