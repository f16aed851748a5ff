/*
 * Builds a bin in which videotestsrc feeds a capsfilter, so the pictures leaving its one source
 * pad have the size and frame rate given to the constructor.
 */
#include "platform/gst_test_pattern_capture_source.h"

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
    // The property holds its own reference to the caps, so this one is dropped.
    gst_caps_unref(caps);
    GstElement* const bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), pattern, format, nullptr);
    gst_element_link(pattern, format);
    GstPad* const output = gst_element_get_static_pad(format, "src");
    // Elements outside the bin cannot link to a pad inside it, so a ghost pad stands for the
    // filter's output. It keeps its own reference to that pad.
    gst_element_add_pad(bin, gst_ghost_pad_new("src", output));
    gst_object_unref(output);
    co_return bin;
}

}  // namespace norvu
