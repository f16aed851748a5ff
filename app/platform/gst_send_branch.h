#pragma once

#include "platform/gst_capture_track.h"
#include "platform/gst_rtp_sender.h"
#include "platform/gst_runtime.h"

#include <gst/gst.h>

#include <memory>

namespace norvu {

// The branch that sends one capture track on a peer connection: the capture's pictures enter an
// appsrc and leave paced, scaled, VP8-encoded and payloaded into a new sink pad of webrtcbin. It
// aims at low delay, and at a pipeline left as it was when the branch cannot be built.
class GstSendBranch {
  public:
    // Builds the branch in the bin of webrtc, links it to a sink pad requested from webrtc,
    // starts it with the bin and then lets the capture feed it. Throws StateError when an element
    // is missing or a link fails, after taking back everything the branch had added.
    GstSendBranch(std::shared_ptr<GstCaptureTrack> capture, GstElement* webrtc);
    // The capture stops feeding the branch; its elements stay in the pipeline, which ends them.
    ~GstSendBranch();
    GstSendBranch(const GstSendBranch&) = delete;
    GstSendBranch& operator=(const GstSendBranch&) = delete;

    const std::shared_ptr<GstRtpSender>& sender() const { return _sender; }
    // The next picture is encoded whole. Pictures sent before the connection was secured were
    // dropped, so without one the receiver waits for the next periodic key picture.
    void requestKeyFrame();

  private:
    std::shared_ptr<GstCaptureTrack> _capture;
    gst::ObjectPtr<GstElement> _appSource;
    gst::ObjectPtr<GstElement> _encoder;
    std::shared_ptr<GstRtpSender> _sender;
};

}  // namespace norvu
