// Shows a received GStreamer video stream: keeps the latest decoded picture for the remote view
// and its size for mapping pointer positions, and counts what arrived since the source was set.
#pragma once

#include "platform/gst_video_frame_hub.h"
#include "platform/webrtc_video_renderer.h"

#include <memory>

namespace norvu {

class GstVideoRenderer final : public VideoRenderer,
                               public std::enable_shared_from_this<GstVideoRenderer> {
    Q_OBJECT

  public:
    ~GstVideoRenderer() override;

    QCoro::Task<void> initialize() override;
    void setSource(std::shared_ptr<MediaStream> stream) override;
    int videoWidth() const override { return _frame.width(); }
    int videoHeight() const override { return _frame.height(); }
    QImage currentFrame() const override { return _frame; }
    VideoRendererStatistics statistics() const override;
    QCoro::Task<void> release() override;

  private:
    void _detach();
    void _showLatest();

    std::shared_ptr<GstVideoFrameHub> _hub;  // of the source's video track; null without one
    VideoRendererStatistics _baseline;       // the hub's counts when the source was set
    QImage _frame;
};

}  // namespace norvu
