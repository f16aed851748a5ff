// A viewer on the GStreamer facility steers a remote device that accepts control, over real
// WebRTC inside the test's own network namespace.
#include "broker_controller_fixture.h"

#include "platform/gst_web_rtc_facility.h"
#include "support/gst_test_pattern_capture_source.h"

namespace norvu {
namespace {

class GstControlFixture : public test::BrokerControllerFixture {
  protected:
    std::shared_ptr<WebRtcFacility> makeWebRtc() override {
        return std::make_shared<GstWebRtcFacility>(
            std::make_shared<GstTestPatternCaptureSource>(640, 360));
    }
};

TEST_F(GstControlFixture, ARemoteThatAcceptsControlReceivesEveryCommand) {
    expectControlOfATestPeer();
}

}  // namespace
}  // namespace norvu
