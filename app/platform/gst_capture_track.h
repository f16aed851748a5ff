// A screen capture's video track: a pipeline of its own that runs the capture source, paces and
// converts its pictures, and relays them to the peer connections that send this track.
#pragma once

#include "platform/gst_frame_relay.h"
#include "platform/gst_runtime.h"
#include "platform/webrtc_media_stream.h"

#include <functional>
#include <memory>
#include <optional>

namespace norvu {

class GstCaptureTrack final : public MediaStreamTrack {
  public:
    // Makes a floating element to capture from instead of the one that failed; null when there is
    // none. Called at most once, on any thread.
    using Fallback = std::function<GstElement*(GstElement* failed)>;

    // Starts capturing from the source's floating element, which it takes. When that element
    // fails, at its start or while it runs, the capture goes on from the fallback's element.
    // Throws StateError when no source starts.
    static std::shared_ptr<GstCaptureTrack> start(GstElement* capture,
                                                  std::optional<double> maxFrameRate,
                                                  Fallback fallback = {});
    ~GstCaptureTrack() override;

    QString kind() const override { return QStringLiteral("video"); }
    QCoro::Task<void> stop() override;

    // Where a sending pipeline picks up the pictures.
    GstFrameRelay& relay() { return *_relay; }

  private:
    struct Source;

    GstCaptureTrack(GstElement* pipeline, std::shared_ptr<GstFrameRelay> relay,
                    std::shared_ptr<Source> source);
    void _stopPipeline();

    gst::ObjectPtr<GstElement> _pipeline;
    // Shared with the appsink callback, which may still run while the pipeline stops.
    std::shared_ptr<GstFrameRelay> _relay;
    // Shared with the bus handler, which may still run while the pipeline stops.
    std::shared_ptr<Source> _source;
};

}  // namespace norvu
