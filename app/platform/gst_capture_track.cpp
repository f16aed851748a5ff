#include "platform/gst_capture_track.h"

#include "base/failures.h"

#include <QDebug>

#include <gst/app/gstappsink.h>

#include <cmath>

namespace norvu {

namespace {

GstFlowReturn onCapturedSample(GstAppSink* sink, gpointer data) {
    GstSample* const sample = gst_app_sink_pull_sample(sink);
    if (sample) {
        static_cast<std::shared_ptr<GstFrameRelay>*>(data)->get()->push(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

// The first error the pipeline posted, for the failure's text.
QString pipelineError(GstElement* pipeline) {
    const gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline));
    GstMessage* const message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR);
    if (!message) {
        return QStringLiteral("the capture source did not start");
    }
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString text = QString::fromUtf8(error ? error->message : "unknown error");
    g_clear_error(&error);
    gst_message_unref(message);
    return text;
}

GstBusSyncReply logCaptureMessage(GstBus*, GstMessage* message, gpointer) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        qWarning() << "Screen capture failed:" << (error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    // Nobody pops this bus once capture runs; dropping keeps it from growing. A dropped message
    // is the handler's to free, and it holds its source element.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

}  // namespace

std::shared_ptr<GstCaptureTrack> GstCaptureTrack::start(GstElement* capture,
                                                        std::optional<double> maxFrameRate) {
    gst::ensureInitialized();
    gst::ObjectPtr<GstElement> pipeline(
        GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("capture"))));
    // In the pipeline first, so that a failure below frees it with the pipeline.
    gst_bin_add(GST_BIN(pipeline.get()), capture);
    const auto [rate, convert, format, sink] =
        gst::makeElements({"videorate", "videoconvert", "capsfilter", "appsink"});
    gst_bin_add_many(GST_BIN(pipeline.get()), rate, convert, format, sink, nullptr);
    if (maxFrameRate && std::isfinite(*maxFrameRate) && *maxFrameRate >= 1) {
        g_object_set(rate, "drop-only", TRUE, "max-rate", static_cast<int>(*maxFrameRate), nullptr);
    } else {
        g_object_set(rate, "drop-only", TRUE, nullptr);
    }
    GstCaps* const caps = gst_caps_from_string("video/x-raw,format=I420");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(sink, "sync", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
    if (!gst_element_link_many(capture, rate, convert, format, sink, nullptr)) {
        throw StateError(QStringLiteral("The screen capture could not be set up."));
    }
    const auto relay = std::make_shared<GstFrameRelay>();
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onCapturedSample;
    gst_app_sink_set_callbacks(
        GST_APP_SINK(sink), &callbacks, new std::shared_ptr<GstFrameRelay>(relay),
        [](gpointer data) { delete static_cast<std::shared_ptr<GstFrameRelay>*>(data); });

    // A source that cannot open its screen refuses here, at once. The first picture is not
    // waited for: it flows while the peer connection is set up.
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const QString reason = pipelineError(pipeline.get());
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        throw StateError(QStringLiteral("The screen could not be captured: ") + reason);
    }
    const gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), logCaptureMessage, nullptr, nullptr);
    // Posted before the handler was in place.
    while (GstMessage* const message = gst_bus_pop(bus.get())) {
        logCaptureMessage(bus.get(), message, nullptr);
    }
    return std::shared_ptr<GstCaptureTrack>(new GstCaptureTrack(pipeline.release(), relay));
}

GstCaptureTrack::GstCaptureTrack(GstElement* pipeline, std::shared_ptr<GstFrameRelay> relay)
    : _pipeline(pipeline), _relay(std::move(relay)) {}

GstCaptureTrack::~GstCaptureTrack() {
    _stopPipeline();
}

QCoro::Task<void> GstCaptureTrack::stop() {
    _stopPipeline();
    co_return;
}

void GstCaptureTrack::_stopPipeline() {
    gst_element_set_state(_pipeline.get(), GST_STATE_NULL);
    gst::returnFreedMemory();
}

}  // namespace norvu
