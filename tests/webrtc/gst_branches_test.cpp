// The sending and receiving branches of a GStreamer peer connection built into pipelines of the
// test's own: a branch that links builds completely, one that cannot link leaves the pipeline's
// children and the element it linked to as they were, and its own elements are freed.
#include "base/failures.h"
#include "platform/gst_receive_branch.h"
#include "platform/gst_sdp.h"
#include "platform/gst_send_branch.h"
#include "support/event_loop.h"
#include "support/gst_test_pattern_capture_source.h"

#include <QList>

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace norvu {
namespace {

// A pipeline whose children are counted while they live: everything added to it after the
// start reports when it is freed.
class WatchedPipeline {
  public:
    WatchedPipeline() {
        gst::ensureInitialized();
        _pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    }
    ~WatchedPipeline() { gst_element_set_state(_pipeline.get(), GST_STATE_NULL); }

    GstBin* bin() const { return GST_BIN(_pipeline.get()); }

    // Adds an element of the test's own, not watched.
    GstElement* add(const char* factory) {
        GstElement* const element = gst::makeElement(factory);
        gst_bin_add(bin(), element);
        return element;
    }

    // From now on, every element added is watched.
    void watch() {
        g_signal_connect(
            bin(), "element-added", G_CALLBACK(+[](GstBin*, GstElement* element, gpointer alive) {
                ++*static_cast<std::atomic<int>*>(alive);
                g_object_weak_ref(
                    G_OBJECT(element),
                    [](gpointer alive, GObject*) { --*static_cast<std::atomic<int>*>(alive); },
                    alive);
            }),
            &_alive);
    }
    // Watched elements not freed yet, once the messages on the bus, which hold their sources,
    // are gone.
    int alive() const {
        const gst::ObjectPtr<GstBus> bus(gst_element_get_bus(_pipeline.get()));
        while (GstMessage* const message = gst_bus_pop(bus.get())) {
            gst_message_unref(message);
        }
        return _alive;
    }
    // Streaming threads may hold an element, or post a message naming it, a moment longer.
    bool allFreed() const {
        for (int tries = 0; tries < 1000; ++tries) {
            if (alive() == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    QList<GstElement*> children() const {
        QList<GstElement*> elements;
        GST_OBJECT_LOCK(bin());
        for (GList* child = bin()->children; child; child = child->next) {
            elements.append(GST_ELEMENT(child->data));
        }
        GST_OBJECT_UNLOCK(bin());
        return elements;
    }

    void play() {
        ASSERT_NE(gst_element_set_state(_pipeline.get(), GST_STATE_PLAYING),
                  GST_STATE_CHANGE_FAILURE);
    }

  private:
    gst::ObjectPtr<GstElement> _pipeline;
    std::atomic<int> _alive = 0;
};

template <typename Build>
bool failsWithStateError(Build build) {
    try {
        build();
    } catch (const StateError&) {
        return true;
    } catch (...) {
    }
    return false;
}

class GstSendBranchTest : public testing::Test {
  protected:
    void TearDown() override { capture.reset(); }

    std::shared_ptr<GstCaptureTrack> capture = GstCaptureTrack::start(
        test::runTask(GstTestPatternCaptureSource(64, 48).createElement()), std::nullopt);
};

TEST_F(GstSendBranchTest, ATargetWithNoSinkPadToGiveLeavesThePipelineAsItWas) {
    WatchedPipeline pipeline;
    GstElement* const target = pipeline.add("fakesink");
    const QList<GstElement*> before = pipeline.children();
    pipeline.watch();

    EXPECT_TRUE(failsWithStateError([&] { GstSendBranch branch(capture, target); }));
    EXPECT_EQ(pipeline.children(), before);
    EXPECT_TRUE(pipeline.allFreed());
}

TEST_F(GstSendBranchTest, ASinkPadOfAnotherFormatIsReleasedWithTheElements) {
    WatchedPipeline pipeline;
    // Its sink pads take raw video only, not RTP.
    GstElement* const target = pipeline.add("compositor");
    const QList<GstElement*> before = pipeline.children();
    pipeline.watch();

    EXPECT_TRUE(failsWithStateError([&] { GstSendBranch branch(capture, target); }));
    EXPECT_EQ(pipeline.children(), before);
    EXPECT_EQ(target->numsinkpads, 0);
    EXPECT_TRUE(pipeline.allFreed());
}

TEST_F(GstSendBranchTest, BuildsIntoASinkPadOfWebrtcbin) {
    WatchedPipeline pipeline;
    GstElement* const webrtc = pipeline.add("webrtcbin");
    pipeline.watch();
    {
        const GstSendBranch branch(capture, webrtc);
        EXPECT_EQ(pipeline.children().size(), 1 + 7);
        EXPECT_EQ(webrtc->numsinkpads, 1);
        ASSERT_TRUE(branch.sender());
        EXPECT_EQ(branch.sender()->parameters().encodings.size(), 1);
    }
    EXPECT_EQ(pipeline.children().size(), 1 + 7);  // the pipeline's until it ends
}

TEST(GstReceiveBranchTest, APadOfAnotherFormatLeavesThePipelineAsItWas) {
    WatchedPipeline pipeline;
    GstElement* const source = pipeline.add("capsfilter");
    gst::setCaps(source, "audio/x-raw");
    pipeline.play();  // the branch's elements are running when its last link fails
    const QList<GstElement*> before = pipeline.children();
    pipeline.watch();
    const gst::ObjectPtr<GstPad> pad(gst_element_get_static_pad(source, "src"));

    EXPECT_FALSE(GstReceiveBranch::carriesVp8(pad.get()));
    EXPECT_TRUE(failsWithStateError([&] { GstReceiveBranch::decodeVideo(source, pad.get()); }));
    EXPECT_EQ(pipeline.children(), before);
    EXPECT_FALSE(gst_pad_is_linked(pad.get()));
    EXPECT_TRUE(pipeline.allFreed());
}

TEST(GstReceiveBranchTest, DecodesAVp8PadIntoAFrameHub) {
    WatchedPipeline pipeline;
    GstElement* const source = pipeline.add("capsfilter");
    gst::setCaps(source, gst::kVideoRtpCaps);
    pipeline.play();
    const gst::ObjectPtr<GstPad> pad(gst_element_get_static_pad(source, "src"));

    EXPECT_TRUE(GstReceiveBranch::carriesVp8(pad.get()));
    EXPECT_TRUE(GstReceiveBranch::decodeVideo(source, pad.get()));
    EXPECT_EQ(pipeline.children().size(), 1 + 5);
    EXPECT_TRUE(gst_pad_is_linked(pad.get()));
}

}  // namespace
}  // namespace norvu
