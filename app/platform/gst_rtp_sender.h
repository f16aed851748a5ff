// The sending half of a video track on a GStreamer peer connection: maps the encoding's
// parameters onto the sending branch (scale-down onto the scaler's output size, the frame rate
// onto videorate, the bit rate onto the encoder's target, the degradation preference onto what
// the encoder may give up) and reads back what it applied.
#pragma once

#include "platform/gst_runtime.h"
#include "platform/webrtc_rtp_sender.h"

#include <mutex>

namespace norvu {

class GstRtpSender final : public RtpSender {
  public:
    // Holds its own references to the branch's rate limiter, size filter and encoder.
    GstRtpSender(GstElement* rate, GstElement* sizeFilter, GstElement* encoder);

    RtpSendParameters parameters() const override;
    // Throws ArgumentError for values no encoder can meet; nothing changes then.
    QCoro::Task<void> setParameters(RtpSendParameters parameters) override;

    // Streaming thread: the size of the pictures the branch receives.
    void setSourceSize(int width, int height);

  private:
    void _applySize();  // with _mutex held

    gst::ObjectPtr<GstElement> _rate;
    gst::ObjectPtr<GstElement> _sizeFilter;
    gst::ObjectPtr<GstElement> _encoder;
    int _defaultBitrate;        // the encoder's own target, for when no maximum is set
    mutable std::mutex _mutex;  // guards the size state against the streaming thread
    double _scaleDownBy = 1.0;
    int _sourceWidth = 0;
    int _sourceHeight = 0;
    RtpSendParameters _parameters{{RtpEncodingParameters{}}, std::nullopt};
};

}  // namespace norvu
