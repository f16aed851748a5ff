// A screen capture whose source fails, at its start or while it runs, goes on with the source its
// fallback makes; with no fallback source, a source that cannot start is the capture's failure.
#include "platform/gst_capture_track.h"
#include "base/failures.h"
#include "support/event_loop.h"

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace norvu {
namespace {

constexpr int white = 235;  // the luma of videotestsrc's white

// Fails the stream after a few pictures, as desktop duplication fails when the desktop goes.
GstPadProbeReturn failAfterThreePictures(GstPad*, GstPadProbeInfo* info, gpointer pushed) {
    if (++*static_cast<int*>(pushed) <= 3) {
        return GST_PAD_PROBE_OK;
    }
    gst_buffer_unref(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
    return GST_PAD_PROBE_HANDLED;
}

enum class Fails { never, afterThreePictures };

// A live test pattern of one shade, as a capture source hands it over.
GstElement* shade(const char* pattern, Fails fails = Fails::never) {
    const auto [source, filter] = gst::makeElements({"videotestsrc", "capsfilter"});
    gst_util_set_object_arg(G_OBJECT(source), "pattern", pattern);
    g_object_set(source, "is-live", TRUE, nullptr);
    gst::setCaps(filter, "video/x-raw,format=I420,width=64,height=48,framerate=30/1");
    if (fails == Fails::afterThreePictures) {
        const gst::ObjectPtr<GstPad> pad(gst_element_get_static_pad(source, "src"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, failAfterThreePictures, new int(0),
                          [](gpointer pushed) { delete static_cast<int*>(pushed); });
    }
    return gst::chainInBin({source, filter});
}

// A source that cannot open what it reads, as a screen source that cannot open its screen.
GstElement* unopenableScreen() {
    GstElement* const source = gst::makeElement("filesrc");
    g_object_set(source, "location", "/nonexistent/screen", nullptr);
    return source;
}

// The pictures a capture relays, as the luma of their first pixel.
class RelayedPictures {
  public:
    explicit RelayedPictures(GstCaptureTrack& track) : _track(track) {
        const auto [source, sink] = gst::makeElements({"appsrc", "fakesink"});
        _source = source;
        g_object_set(source, "format", GST_FORMAT_TIME, nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        _pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
        gst_bin_add_many(GST_BIN(_pipeline.get()), source, sink, nullptr);
        gst_element_link(source, sink);
        const gst::ObjectPtr<GstPad> pad(gst_element_get_static_pad(sink, "sink"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, recordLuma, &_luma, nullptr);
        gst_element_set_state(_pipeline.get(), GST_STATE_PLAYING);
        _track.relay().add(source);
    }
    ~RelayedPictures() {
        _track.relay().remove(_source);
        gst_element_set_state(_pipeline.get(), GST_STATE_NULL);
    }
    RelayedPictures(const RelayedPictures&) = delete;
    RelayedPictures& operator=(const RelayedPictures&) = delete;

    bool arrive(int luma) {
        return test::waitUntil([&] { return _luma.load() == luma; });
    }

  private:
    static GstPadProbeReturn recordLuma(GstPad*, GstPadProbeInfo* info, gpointer luma) {
        guint8 first = 0;
        if (gst_buffer_extract(GST_PAD_PROBE_INFO_BUFFER(info), 0, &first, 1) == 1) {
            static_cast<std::atomic<int>*>(luma)->store(first);
        }
        return GST_PAD_PROBE_OK;
    }

    GstCaptureTrack& _track;
    GstElement* _source = nullptr;
    gst::ObjectPtr<GstElement> _pipeline;
    std::atomic<int> _luma{-1};
};

class GstCaptureTrackTest : public testing::Test {
  protected:
    void SetUp() override { gst::ensureInitialized(); }

    // A fallback that makes the given source, noting which element failed.
    GstCaptureTrack::Fallback fallbackTo(GstElement* (*make)()) {
        return [this, make](GstElement* failed) {
            ++calls;
            failedName = GST_OBJECT_NAME(failed);
            return make ? make() : nullptr;
        };
    }

    std::atomic<int> calls{0};
    std::string failedName;
};

TEST_F(GstCaptureTrackTest, ASourceFailingWhileItRunsIsReplacedByTheFallbacksSource) {
    GstElement* const failing = shade("black", Fails::afterThreePictures);
    const std::string failingName = GST_OBJECT_NAME(failing);
    const auto track =
        GstCaptureTrack::start(failing, std::nullopt, fallbackTo([] { return shade("white"); }));
    RelayedPictures pictures(*track);

    EXPECT_TRUE(pictures.arrive(white));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(failedName, failingName);
}

TEST_F(GstCaptureTrackTest, ASourceThatCannotStartIsReplacedByTheFallbacksSource) {
    const auto track = GstCaptureTrack::start(unopenableScreen(), std::nullopt,
                                              fallbackTo([] { return shade("white"); }));
    RelayedPictures pictures(*track);

    EXPECT_TRUE(pictures.arrive(white));
    EXPECT_EQ(calls, 1);
}

TEST_F(GstCaptureTrackTest, WithoutAFallbackSourceASourceThatCannotStartFailsTheCapture) {
    const GstCaptureTrack::Fallback fallbacks[] = {
        {},
        fallbackTo(nullptr),
        [](GstElement*) -> GstElement* { throw StateError(QStringLiteral("no GDI plug-in")); },
    };
    for (const auto& fallback : fallbacks) {
        EXPECT_THROW(GstCaptureTrack::start(unopenableScreen(), std::nullopt, fallback),
                     StateError);
    }
}

}  // namespace
}  // namespace norvu
