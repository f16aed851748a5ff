#include "support/gst_test_pattern_capture_source.h"

#include "platform/gst_runtime.h"

namespace norvu {

GstTestPatternCaptureSource::GstTestPatternCaptureSource(int width, int height, int frameRate,
                                                         QByteArray pattern)
    : _width(width), _height(height), _frameRate(frameRate), _pattern(std::move(pattern)) {}

QCoro::Task<GstElement*> GstTestPatternCaptureSource::createElement() const {
    const auto [pattern, format] = gst::makeElements({"videotestsrc", "capsfilter"});
    g_object_set(pattern, "is-live", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(pattern), "pattern", _pattern.constData());
    GstCaps* const caps =
        gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, _width, "height", G_TYPE_INT,
                            _height, "framerate", GST_TYPE_FRACTION, _frameRate, 1, nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    co_return gst::chainInBin({pattern, format});
}

}  // namespace norvu
