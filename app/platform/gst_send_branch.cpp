/*
 * Assembles an encoding chain beside webrtcbin, links it to a requested sink pad and has a capture
 * relay feed it. The elements join the bin through GstBinAdditions, which takes them back unless
 * keep is reached, so a failed link leaves nothing behind. A probe on the appsrc reports picture
 * sizes to the GstRtpSender, which sets the scaled output size. The relay gets the appsrc as the
 * last step of construction and gives it up in the destructor.
 */
#include "platform/gst_send_branch.h"

#include "base/failures.h"
#include "platform/gst_bin_additions.h"
#include "platform/gst_sdp.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

namespace norvu {

namespace {

// A key picture at least every few seconds lets a receiver that lost one recover quickly.
constexpr int kKeyframeDistance = 60;

GstPadProbeReturn onSourceCaps(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* const event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        GstVideoInfo video;
        // Caps that cannot be read as video leave the last size in place. The probe runs before
        // the event leaves the pad, so the size filter is updated before the scaler sees the new
        // caps.
        if (caps && gst_video_info_from_caps(&video, caps)) {
            gst::sharedOf<GstRtpSender>(data).setSourceSize(GST_VIDEO_INFO_WIDTH(&video),
                                                            GST_VIDEO_INFO_HEIGHT(&video));
        }
    }
    return GST_PAD_PROBE_OK;
}

StateError linkFailure() {
    return StateError(QStringLiteral("The video could not be added to the connection."));
}

}  // namespace

GstSendBranch::GstSendBranch(std::shared_ptr<GstCaptureTrack> capture, GstElement* webrtc)
    : _capture(std::move(capture)) {
    // The branch has to share webrtc's parent for its pads to link, so a webrtcbin outside any bin
    // is refused before elements are made.
    const gst::ObjectPtr<GstObject> parent(gst_element_get_parent(webrtc));
    if (!parent || !GST_IS_BIN(parent.get())) {
        throw linkFailure();
    }
    const auto [source, rate, scale, size, encoder, payloader, rtpFormat] = gst::makeElements(
        {"appsrc", "videorate", "videoscale", "capsfilter", "vp8enc", "rtpvp8pay", "capsfilter"});
    GstBinAdditions added(GST_BIN(parent.get()));
    added.add({source, rate, scale, size, encoder, payloader, rtpFormat});
    // The queue holds one picture and leaks the old one, so when the encoder falls behind, a new
    // picture replaces the waiting one and delay does not build up.
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                 "max-buffers", 1, "leaky-type", GST_APP_LEAKY_TYPE_DOWNSTREAM, nullptr);
    // Pictures above the rate limit are dropped, but none are duplicated to fill gaps.
    g_object_set(rate, "drop-only", TRUE, nullptr);
    // Low delay: real-time deadline, no look-ahead, frames that survive losses.
    g_object_set(encoder, "deadline", G_GINT64_CONSTANT(1), "cpu-used", 8, "lag-in-frames", 0,
                 "keyframe-max-dist", kKeyframeDistance, "threads", 2, nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "error-resilient", "default");
    gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
    gst_util_set_object_arg(G_OBJECT(payloader), "picture-id-mode", "15-bit");
    gst::setCaps(rtpFormat, gst::kVideoRtpCaps);
    const auto sender = std::make_shared<GstRtpSender>(rate, size, encoder);
    // Installed before the branch starts, so the first caps event is not missed. The probe shares
    // ownership of the sender, which therefore lives at least as long as the probe.
    gst::addProbe(source, "src", GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onSourceCaps, sender);

    GstPad* const input = added.requestPad(webrtc, "sink_%u");
    const gst::ObjectPtr<GstPad> output(gst_element_get_static_pad(rtpFormat, "src"));
    if (!input ||
        !gst_element_link_many(source, rate, scale, size, encoder, payloader, rtpFormat, nullptr) ||
        gst_pad_link(output.get(), input) != GST_PAD_LINK_OK) {
        throw linkFailure();  // after which the additions are taken back
    }
    added.keep();
    // Started from webrtcbin's end back to the source, so each element can accept data before the
    // one feeding it runs.
    for (GstElement* element : {rtpFormat, payloader, encoder, size, scale, rate, source}) {
        gst_element_sync_state_with_parent(element);
    }
    _appSource.reset(GST_ELEMENT(gst_object_ref(source)));
    _encoder.reset(GST_ELEMENT(gst_object_ref(encoder)));
    _sender = sender;
    // Comes last so that pictures enter only a linked and started branch.
    _capture->relay().add(source);
}

void GstSendBranch::requestKeyFrame() {
    // Upstream events enter an element through its src pad, hence the encoder's output.
    // GST_CLOCK_TIME_NONE asks for the key picture as soon as possible.
    const gst::ObjectPtr<GstPad> output(gst_element_get_static_pad(_encoder.get(), "src"));
    gst_pad_send_event(output.get(),
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

GstSendBranch::~GstSendBranch() {
    // Runs before the members are released, so the appsrc pointer is still valid when the relay
    // lets go of it.
    _capture->relay().remove(_appSource.get());
}

}  // namespace norvu
