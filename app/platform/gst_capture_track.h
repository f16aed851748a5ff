// A screen capture's video track: a pipeline of its own that runs the capture source, paces and
// converts its pictures, and relays them to the peer connections that send this track.
#pragma once

#include "platform/gst_frame_relay.h"
#include "platform/gst_runtime.h"
#include "platform/webrtc_media_stream.h"

#include <memory>
#include <optional>

namespace norvu {

class GstCaptureTrack final : public MediaStreamTrack {
  public:
    // Starts capturing from the source's floating element, which it takes. Throws StateError
    // when the source fails to start.
    static std::shared_ptr<GstCaptureTrack> start(GstElement* capture,
                                                  std::optional<double> maxFrameRate);
    ~GstCaptureTrack() override;

    QString kind() const override { return QStringLiteral("video"); }
    QCoro::Task<void> stop() override;

    // Where a sending pipeline picks up the pictures.
    GstFrameRelay& relay() { return *_relay; }

  private:
    GstCaptureTrack(GstElement* pipeline, std::shared_ptr<GstFrameRelay> relay);
    void _stopPipeline();

    gst::ObjectPtr<GstElement> _pipeline;
    // Shared with the appsink callback, which may still run while the pipeline stops.
    std::shared_ptr<GstFrameRelay> _relay;
};

}  // namespace norvu
