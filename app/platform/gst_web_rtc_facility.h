// The WebRTC facility on GStreamer: peer connections on webrtcbin with libnice, screen capture
// through a capture source, and renderers for received video.
#pragma once

#include "platform/gst_capture_source.h"
#include "platform/webrtc_facility.h"

#include <memory>

namespace norvu {

class GstWebRtcFacility final : public WebRtcFacility {
  public:
    explicit GstWebRtcFacility(std::shared_ptr<const GstCaptureSource> captureSource);

    QCoro::Task<std::shared_ptr<PeerConnection>> createPeerConnection(
        PeerConnectionConfiguration configuration) override;
    // Captures the screen's video only: no sound track is offered.
    QCoro::Task<std::shared_ptr<MediaStream>> getDisplayMedia(DisplayMediaRequest request) override;
    void cancelDisplayMedia() override { _captureSource->cancelWaiting(); }
    std::shared_ptr<VideoRenderer> createVideoRenderer() override;
    void prepareForSession() override;

  private:
    std::shared_ptr<const GstCaptureSource> _captureSource;
};

// The facility capturing from the given source.
std::shared_ptr<WebRtcFacility> createGstWebRtcFacility(
    std::shared_ptr<const GstCaptureSource> captureSource);

}  // namespace norvu
