#pragma once

#include "platform/gst_video_frame_hub.h"

#include <gst/gst.h>

#include <memory>

namespace norvu {

// The branch that shows one video pad webrtcbin receives: depayloads, decodes and converts VP8
// into pictures for a frame hub, counting the bytes and pictures on the way. It aims at the
// latest picture only, and at a pipeline left as it was when the branch cannot be built.
class GstReceiveBranch {
  public:
    GstReceiveBranch() = delete;

    // Whether a received pad carries VP8, the only video this build decodes.
    static bool carriesVp8(GstPad* pad);

    // Builds the branch in the bin of webrtc, starts it with the bin and links the pad of webrtc
    // to it; the pictures arrive at the hub returned. Runs on the streaming thread that announced
    // the pad. Throws StateError when an element is missing or a link fails, after taking back
    // everything the branch had added.
    static std::shared_ptr<GstVideoFrameHub> decodeVideo(GstElement* webrtc, GstPad* pad);
};

}  // namespace norvu
