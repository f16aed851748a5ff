// The screen of the test's Wayland desktop (with_wayland_desktop.sh) through the real desktop
// portal and PipeWire: what the portal grants is the screen, its grant is kept for the next time,
// and its refusal reaches the caller as the refusal.
#include "platform/linux/gst_portal_capture_source.h"

#include "base/failures.h"
#include "platform/gst_capture_track.h"
#include "platform/gst_runtime.h"
#include "platform/linux/portal_request.h"
#include "platform/linux/portal_screen_cast.h"
#include "support/event_loop.h"
#include "support/fake_secure_store.h"

#include <QColor>
#include <QFile>

#include <atomic>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

namespace norvu {
namespace {

// What the test desktop's pattern window shows.
const QColor patternColour(0x40, 0xa0, 0x60);

// A frame reduced to what the tests compare: its size and the colour of its middle pixel.
struct Picture {
    int width = 0;
    int height = 0;
    QColor centre;
};

// The first picture the element gives, as RGB; none when none came within a few seconds.
std::optional<Picture> firstPicture(GstElement* capture) {
    // gst_pipeline_new returns a floating reference; sinking it gives the smart pointer a real one
    // to release.
    const gst::ObjectPtr<GstElement> pipeline(
        GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    const auto [convert, format, sink] =
        gst::makeElements({"videoconvert", "capsfilter", "appsink"});
    // Fixes the layout at three bytes per pixel, which the address computed further down depends
    // on.
    GstCaps* const caps = gst_caps_from_string("video/x-raw,format=RGB");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // The bin takes over the elements, so they are released with the pipeline on every way out.
    gst_bin_add_many(GST_BIN(pipeline.get()), capture, convert, format, sink, nullptr);
    if (!gst_element_link_many(capture, convert, format, sink, nullptr) ||
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // GStreamer requires elements to be back in the NULL state before they are freed, also
        // after a failed start.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        return std::nullopt;
    }
    // Waits at most ten seconds and gives null on timeout or end of stream.
    GstSample* const sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
    std::optional<Picture> picture;
    GstVideoInfo info;
    GstMapInfo map;
    // The order matters: info is filled in before it is used, and the buffer is mapped last, so
    // the unmap inside the block always matches a successful map.
    if (sample && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
        // Rows may be padded, so the stride is used and not width * 3. At 1920x1080 with 5760
        // bytes per row, the centre is at 540 * 5760 + 960 * 3.
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        const guint8* const pixel = map.data + (info.height / 2) * stride + (info.width / 2) * 3;
        picture = Picture{info.width, info.height, QColor(pixel[0], pixel[1], pixel[2])};
        gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    }
    if (sample) {
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return picture;
}

class GstPortalCaptureSourceTest : public testing::Test {
  protected:
    void SetUp() override {
        // The name comes from the environment and is empty outside the test desktop. A fatal
        // failure here makes gtest skip the test body.
        ASSERT_FALSE(refusal.fileName().isEmpty()) << "not on the test desktop";
        gst::ensureInitialized();
    }
    // The file's mere existence makes the chooser refuse, so leaving it behind would spoil the
    // next test.
    void TearDown() override { QFile::remove(refusal.fileName()); }

    // While set, the portal's chooser takes nothing, as a person who cancels its question.
    void refuseQuestions() { ASSERT_TRUE(refusal.open(QIODevice::WriteOnly)); }

    std::optional<QString> keptToken() const {
        return store->value(GstPortalCaptureSource::restoreTokenKey);
    }

    QFile refusal{qEnvironmentVariable("NORVU_PORTAL_REFUSAL")};
    // Shared with the source, so the tests see what it stores and can plant values. Each test gets
    // a new store and starts without a grant.
    std::shared_ptr<test::FakeSecureStore> store = std::make_shared<test::FakeSecureStore>();
    GstPortalCaptureSource source{store};
};

TEST_F(GstPortalCaptureSourceTest, AGrantedCastIsTheScreenAndItsGrantIsKept) {
    const std::optional<Picture> picture = firstPicture(test::runTask(source.createElement()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 1920);
    EXPECT_EQ(picture->height, 1080);
    EXPECT_EQ(picture->centre, patternColour) << picture->centre.name().toStdString();
    ASSERT_TRUE(keptToken());
    EXPECT_FALSE(keptToken()->isEmpty());
}

TEST_F(GstPortalCaptureSourceTest, TheKeptGrantSparesTheQuestionNextTime) {
    ASSERT_TRUE(firstPicture(test::runTask(source.createElement())));
    const std::optional<QString> token = keptToken();
    ASSERT_TRUE(token);

    // An ASSERT in a helper only leaves the helper; the wrapper ends the test as well. From here
    // on a question would be refused, so a picture can only come from the kept grant.
    ASSERT_NO_FATAL_FAILURE(refuseQuestions());
    const std::optional<Picture> picture = firstPicture(test::runTask(source.createElement()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->centre, patternColour);
    EXPECT_EQ(keptToken(), token);
}

TEST_F(GstPortalCaptureSourceTest, AGrantThePortalNoLongerKnowsIsAskedForAgainAndReplaced) {
    // The refusal is not set, so the question that follows is answered and the stale token has to
    // give way to a new one.
    store->setValue(GstPortalCaptureSource::restoreTokenKey, QStringLiteral("forgotten-grant"));
    ASSERT_TRUE(firstPicture(test::runTask(source.createElement())));
    ASSERT_TRUE(keptToken());
    EXPECT_NE(*keptToken(), QStringLiteral("forgotten-grant"));
}

TEST_F(GstPortalCaptureSourceTest, ARefusedQuestionFailsWithTheRefusalAndKeepsNothing) {
    ASSERT_NO_FATAL_FAILURE(refuseQuestions());
    try {
        test::runTask(source.createElement());
        // Reached only if nothing was thrown; without it the test would pass on a cast that was
        // granted.
        ADD_FAILURE() << "the refused cast gave an element";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), screenCastRefusedText);
    }
    EXPECT_FALSE(keptToken());
}

TEST_F(GstPortalCaptureSourceTest, AWithdrawnCaptureFailsWhileThePortalStillAsks) {
    QFile hold(qEnvironmentVariable("NORVU_PORTAL_HOLD"));
    ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
    std::optional<QString> failure;
    bool done = false;
    // Kept in a named variable because the coroutine reaches its captures through the lambda
    // object, which has to outlive the suspension.
    auto capture = [&]() -> QCoro::Task<void> {
        try {
            co_await source.createElement();
        } catch (const StateError& error) {
            failure = error.message();
        }
        done = true;
    };
    // Not awaited: a QCoro task starts at once and runs to its first suspension, leaving the test
    // free to act while the portal is asking.
    capture();
    // The desktop creates this file once the question is open, so the withdrawal lands during the
    // question and not before it.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(hold.fileName() + ".asked"); }));
    EXPECT_FALSE(done);
    source.cancelWaiting();
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(failure, portalRequestWithdrawnText);
    // Lets the chooser answer again, which the last capture of this test needs.
    QFile::remove(hold.fileName());
    EXPECT_FALSE(keptToken());

    // The source asks again afterwards.
    EXPECT_TRUE(firstPicture(test::runTask(source.createElement())));
}

TEST_F(GstPortalCaptureSourceTest, AnUnreachableStoreOnlyCostsTheQuestion) {
    // A failed read has to count as having no grant, and a failed write must not take the granted
    // cast away.
    store->failOn(QStringLiteral("read:") + GstPortalCaptureSource::restoreTokenKey);
    store->failOn(QStringLiteral("write:") + GstPortalCaptureSource::restoreTokenKey);
    EXPECT_TRUE(firstPicture(test::runTask(source.createElement())));
}

// The capture paces what it is given by the pictures' durations, which PipeWire's stream lacks:
// unprepared, the pacing aborted the process at the first picture.
TEST_F(GstPortalCaptureSourceTest, TheCapturePacesThePortalsStream) {
    const std::shared_ptr<GstCaptureTrack> track =
        GstCaptureTrack::start(test::runTask(source.createElement()), 20.0);
    const gst::ObjectPtr<GstElement> sending(
        GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    const auto [input, sink] = gst::makeElements({"appsrc", "fakesink"});
    g_object_set(input, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
    // Atomic because the handoff arrives on a streaming thread while the test thread polls the
    // count.
    std::atomic<int> pictures = 0;
    // fakesink emits handoffs only when told to, and without sync it takes each picture as it
    // comes instead of waiting for the clock.
    g_object_set(sink, "sync", FALSE, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff",
                     G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                         ++*static_cast<std::atomic<int>*>(count);
                     }),
                     &pictures);
    gst_bin_add_many(GST_BIN(sending.get()), input, sink, nullptr);
    ASSERT_TRUE(gst_element_link(input, sink));
    gst_element_set_state(sending.get(), GST_STATE_PLAYING);
    track->relay().add(input);

    // Ten pictures and not one, so that the pacing is seen to carry on past the first.
    EXPECT_TRUE(test::waitUntil([&] { return pictures >= 10; }, std::chrono::seconds(20)));
    // Detached before its pipeline stops, so the relay no longer feeds an element that is shutting
    // down.
    track->relay().remove(input);
    gst_element_set_state(sending.get(), GST_STATE_NULL);
}

}  // namespace
}  // namespace norvu
