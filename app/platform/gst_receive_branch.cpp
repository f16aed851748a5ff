/*
 * Turns a received VP8 pad into pictures: packets are depayloaded, decoded, converted to BGRx and
 * pulled from an appsink into a GstVideoFrameHub. The caller asks carriesVp8 first, then
 * decodeVideo builds the chain next to webrtcbin in its parent bin and returns the hub. Two probes
 * and the sink's callback feed that hub from the streaming threads.
 */
#include "platform/gst_receive_branch.h"

#include "base/failures.h"
#include "platform/gst_bin_additions.h"
#include "platform/gst_runtime.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

namespace norvu {

namespace {

GstPadProbeReturn onEncodedFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    // Measured behind the depayloader, so RTP headers are not counted.
    if (GstBuffer* const buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
        gst::sharedOf<GstVideoFrameHub>(data).countEncodedBytes(
            static_cast<qint64>(gst_buffer_get_size(buffer)));
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onDecodedFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
    gst::sharedOf<GstVideoFrameHub>(data).countDecodedFrame();
    return GST_PAD_PROBE_OK;
}

GstFlowReturn onRenderedSample(GstAppSink* sink, gpointer data) {
    GstSample* const sample = gst_app_sink_pull_sample(sink);
    // Null when the stream has ended or the sink is stopping, which is no error for the flow.
    if (!sample) {
        return GST_FLOW_OK;
    }
    GstVideoInfo video;
    GstVideoFrame frame;
    // A picture whose caps cannot be read or whose buffer cannot be mapped is skipped; its sample
    // is still released below.
    if (gst_video_info_from_caps(&video, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &video, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        // A deep copy: the buffer goes back to the decoder's pool.
        const QImage picture(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                             GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                             GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
        gst::sharedOf<GstVideoFrameHub>(data).publish(picture.copy());
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

}  // namespace

bool GstReceiveBranch::carriesVp8(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A pad that has just appeared may have no caps set yet; what it could carry is asked instead.
    if (!caps) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    bool vp8 = false;
    // Structure 0 does not exist in empty caps.
    if (caps && !gst_caps_is_empty(caps)) {
        const gchar* name =
            gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name");
        vp8 = name && g_ascii_strcasecmp(name, "VP8") == 0;
    }
    if (caps) {
        gst_caps_unref(caps);
    }
    return vp8;
}

std::shared_ptr<GstVideoFrameHub> GstReceiveBranch::decodeVideo(GstElement* webrtc, GstPad* pad) {
    const gst::ObjectPtr<GstObject> parent(gst_element_get_parent(webrtc));
    if (!parent || !GST_IS_BIN(parent.get())) {
        throw StateError(QStringLiteral("The received video has no pipeline to be decoded in."));
    }
    const auto [depay, decoder, convert, format, sink] =
        gst::makeElements({"rtpvp8depay", "vp8dec", "videoconvert", "capsfilter", "appsink"});
    GstBinAdditions added(GST_BIN(parent.get()));
    added.add({depay, decoder, convert, format, sink});
    // Little-endian BGRx is QImage's RGB32.
    gst::setCaps(format, "video/x-raw,format=BGRx");
    // Pictures are taken as they come, without waiting for the clock. One is held at most and a
    // newer one replaces it, so a slow reader loses old pictures and does not hold up the decoder.
    g_object_set(sink, "sync", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
    const auto hub = std::make_shared<GstVideoFrameHub>();
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onRenderedSample;
    // The sink owns a share of the hub, deleted with the callbacks, so the hub outlives a caller
    // that drops it.
    gst_app_sink_set_callbacks(
        GST_APP_SINK(sink), &callbacks, new std::shared_ptr<GstVideoFrameHub>(hub),
        [](gpointer data) { delete static_cast<std::shared_ptr<GstVideoFrameHub>*>(data); });
    gst::addProbe(depay, "src", GST_PAD_PROBE_TYPE_BUFFER, onEncodedFrame, hub);
    gst::addProbe(decoder, "src", GST_PAD_PROBE_TYPE_BUFFER, onDecodedFrame, hub);
    if (!gst_element_link_many(depay, decoder, convert, format, sink, nullptr)) {
        throw StateError(QStringLiteral("The received video's decoder could not be linked."));
    }
    // Running before the pad links to it, so that the first packets find it ready.
    for (GstElement* element : {sink, format, convert, decoder, depay}) {
        gst_element_sync_state_with_parent(element);
    }
    const gst::ObjectPtr<GstPad> input(gst_element_get_static_pad(depay, "sink"));
    if (gst_pad_link(pad, input.get()) != GST_PAD_LINK_OK) {
        throw StateError(QStringLiteral("Received video could not be linked to its decoder."));
    }
    // Reached only once all links hold; each throw above leaves without it.
    added.keep();
    return hub;
}

}  // namespace norvu
