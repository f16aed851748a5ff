#include "platform/gst_capture_track.h"

#include "base/failures.h"

#include <QDebug>

#include <gst/app/gstappsink.h>

#include <cmath>
#include <mutex>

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

// Starts the pipeline; the reason it would not start, or none.
std::optional<QString> play(GstElement* pipeline) {
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        return std::nullopt;
    }
    const QString reason = pipelineError(pipeline);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return reason;
}

// Puts the replacement where the failed source was, linked to what followed it.
bool replaceSource(GstElement* pipeline, GstElement* failed, GstElement* replacement,
                   GstElement* next) {
    gst_element_set_state(failed, GST_STATE_NULL);
    gst_element_unlink(failed, next);
    gst_bin_remove(GST_BIN(pipeline), failed);
    gst_bin_add(GST_BIN(pipeline), replacement);
    return gst_element_link(replacement, next);
}

// A source that fails ends its stream; while a fallback may take over, the end must not reach the
// sink, which would take nothing after it.
GstPadProbeReturn dropEndOfStream(GstPad*, GstPadProbeInfo* info, gpointer) {
    return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS ? GST_PAD_PROBE_DROP
                                                                           : GST_PAD_PROBE_OK;
}

void logFailure(GstMessage* message) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    qWarning() << "Screen capture failed:" << (error ? error->message : "unknown error");
    g_clear_error(&error);
}

}  // namespace

// The element capturing now, and the fallback that may replace it. An error is posted on the
// failing element's own streaming thread, which cannot stop that element, so the replacement is
// made on a thread of GStreamer's, under the lock the track takes before it stops.
struct GstCaptureTrack::Source {
    std::mutex mutex;
    GstElement* pipeline;
    GstElement* element;  // in the pipeline
    GstElement* next;     // what it links to
    Fallback fallback;    // empty once used, or once the track stops

    // Called with the lock held.
    GstElement* takeFallback() {
        GstElement* replacement = nullptr;
        try {
            replacement = fallback ? fallback(element) : nullptr;
        } catch (const std::exception& failure) {
            qWarning() << "Screen capture has no fallback:" << failure.what();
        }
        fallback = {};
        if (replacement) {
            gst_object_ref_sink(replacement);
            qWarning() << "Screen capture goes on with" << GST_OBJECT_NAME(replacement);
        }
        return replacement;
    }

    // Takes the replacement's reference. Called with the lock held.
    bool replace(GstElement* replacement) {
        const bool linked = replaceSource(pipeline, element, replacement, next);
        element = replacement;
        gst_object_unref(replacement);
        return linked;
    }

    struct Failure {
        std::shared_ptr<Source> source;
        gst::ObjectPtr<GstObject> failed;
    };

    static void fallBack(GstElement*, gpointer data) {
        const Failure& failure = *static_cast<Failure*>(data);
        Source& source = *failure.source;
        const std::lock_guard lock(source.mutex);
        if (!gst_object_has_as_ancestor(failure.failed.get(), GST_OBJECT(source.element))) {
            return;
        }
        if (GstElement* const replacement = source.takeFallback();
            replacement && source.replace(replacement)) {
            gst_element_sync_state_with_parent(source.element);
        }
    }

    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            logFailure(message);
            const auto& source = *static_cast<std::shared_ptr<Source>*>(data);
            gst_element_call_async(
                source->pipeline, fallBack,
                new Failure{source, gst::ObjectPtr<GstObject>(
                                        GST_OBJECT(gst_object_ref(GST_MESSAGE_SRC(message))))},
                [](gpointer failure) { delete static_cast<Failure*>(failure); });
        }
        // Nobody pops this bus once capture runs; dropping keeps it from growing. A dropped
        // message is the handler's to free, and it holds its source element.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
};

std::shared_ptr<GstCaptureTrack> GstCaptureTrack::start(GstElement* capture,
                                                        std::optional<double> maxFrameRate,
                                                        Fallback fallback) {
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
    const auto source = std::make_shared<Source>();
    source->pipeline = pipeline.get();
    source->element = capture;
    source->next = rate;
    source->fallback = std::move(fallback);
    if (source->fallback) {
        const gst::ObjectPtr<GstPad> pad(gst_element_get_static_pad(capture, "src"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, dropEndOfStream, nullptr,
                          nullptr);
    }

    // A source that cannot open its screen refuses here, at once. The first picture is not
    // waited for: it flows while the peer connection is set up.
    std::optional<QString> failure = play(pipeline.get());
    if (failure) {
        qWarning() << "Screen capture failed:" << *failure;
        const std::lock_guard lock(source->mutex);
        if (GstElement* const replacement = source->takeFallback()) {
            failure = source->replace(replacement) ? play(pipeline.get()) : failure;
        }
    }
    if (failure) {
        throw StateError(QStringLiteral("The screen could not be captured: ") + *failure);
    }
    const gst::ObjectPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(
        bus.get(), Source::onMessage, new std::shared_ptr<Source>(source),
        [](gpointer data) { delete static_cast<std::shared_ptr<Source>*>(data); });
    // Posted before the handler was in place.
    std::shared_ptr<Source> held = source;
    while (GstMessage* const message = gst_bus_pop(bus.get())) {
        Source::onMessage(bus.get(), message, &held);
    }
    return std::shared_ptr<GstCaptureTrack>(new GstCaptureTrack(pipeline.release(), relay, source));
}

GstCaptureTrack::GstCaptureTrack(GstElement* pipeline, std::shared_ptr<GstFrameRelay> relay,
                                 std::shared_ptr<Source> source)
    : _pipeline(pipeline), _relay(std::move(relay)), _source(std::move(source)) {}

GstCaptureTrack::~GstCaptureTrack() {
    _stopPipeline();
}

QCoro::Task<void> GstCaptureTrack::stop() {
    _stopPipeline();
    co_return;
}

void GstCaptureTrack::_stopPipeline() {
    {
        const std::lock_guard lock(_source->mutex);
        _source->fallback = {};
    }
    gst_element_set_state(_pipeline.get(), GST_STATE_NULL);
    gst::returnFreedMemory();
}

}  // namespace norvu
