// Two session controllers on the GStreamer facility through a real broker, inside the test's own
// network namespace: the viewer sees the host's test-pattern screen at half its size, and the
// host's announcement arrives on the control channel.
#include "broker_controller_fixture.h"

#include "platform/gst_web_rtc_facility.h"
#include "support/gst_test_pattern_capture_source.h"

namespace norvu {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Longer than a single connection needs, since these waits also cover the exchange through the
// broker.
constexpr auto kLimit = 30s;

// Hands out the facility's own connections and keeps, for the test, every text that arrives on
// a data channel the connection opens.
class ObservedPeerConnection final : public PeerConnection {
  public:
    // Signals are connected to the same signals of this object, so a listener on the wrapper hears
    // what the inner connection reports. The received list is kept by reference and must outlive
    // this object.
    ObservedPeerConnection(std::shared_ptr<PeerConnection> inner, QStringList& received)
        : _inner(std::move(inner)), _received(received) {
        connect(_inner.get(), &PeerConnection::iceCandidateFound, this,
                &PeerConnection::iceCandidateFound);
        connect(_inner.get(), &PeerConnection::connectionStateChanged, this,
                &PeerConnection::connectionStateChanged);
        connect(_inner.get(), &PeerConnection::dataChannelReceived, this,
                &PeerConnection::dataChannelReceived);
        connect(_inner.get(), &PeerConnection::trackReceived, this, &PeerConnection::trackReceived);
    }

    QCoro::Task<std::shared_ptr<DataChannel>> createDataChannel(QString label,
                                                                DataChannelInit init) override {
        // Waits for the inner channel instead of passing the task on, because the listener has to
        // be attached before the caller gets the channel.
        const auto channel = co_await _inner->createDataChannel(label, init);
        // The handler captures the list's address and not this wrapper, so it depends only on the
        // list while the channel lives.
        QStringList* const received = &_received;
        // Only text is kept: a message of bytes adds its text field, which is empty.
        connect(channel.get(), &DataChannel::messageReceived,
                [received](const DataChannelMessage& message) { received->append(message.text); });
        co_return channel;
    }
    QCoro::Task<void> addTransceiver(QString kind, TransceiverDirection direction) override {
        // The remaining calls hand back the inner task as it is, so results and failures reach the
        // caller unchanged.
        return _inner->addTransceiver(kind, direction);
    }
    QCoro::Task<std::shared_ptr<RtpSender>> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                     std::shared_ptr<MediaStream> stream) override {
        return _inner->addTrack(track, stream);
    }
    QCoro::Task<SessionDescription> createOffer() override { return _inner->createOffer(); }
    QCoro::Task<SessionDescription> createAnswer() override { return _inner->createAnswer(); }
    QCoro::Task<void> setLocalDescription(SessionDescription description) override {
        return _inner->setLocalDescription(description);
    }
    QCoro::Task<void> setRemoteDescription(SessionDescription description) override {
        return _inner->setRemoteDescription(description);
    }
    QCoro::Task<void> addCandidate(IceCandidate candidate) override {
        return _inner->addCandidate(candidate);
    }
    QCoro::Task<void> close() override { return _inner->close(); }
    QCoro::Task<void> release() override { return _inner->release(); }

  private:
    std::shared_ptr<PeerConnection> _inner;
    QStringList& _received;
};

// Wraps another facility so that each connection it creates comes out observed, while captures and
// renderers pass through untouched. All connections of one facility add to the same list, which
// this object owns and which must therefore outlive them.
class ObservedFacility final : public WebRtcFacility {
  public:
    explicit ObservedFacility(std::shared_ptr<WebRtcFacility> inner) : _inner(std::move(inner)) {}

    QCoro::Task<std::shared_ptr<PeerConnection>> createPeerConnection(
        PeerConnectionConfiguration configuration) override {
        const auto inner = co_await _inner->createPeerConnection(configuration);
        // Typed as the base class so that it matches the task's result type.
        const std::shared_ptr<PeerConnection> observed =
            std::make_shared<ObservedPeerConnection>(inner, received);
        co_return observed;
    }
    QCoro::Task<std::shared_ptr<MediaStream>> getDisplayMedia(
        DisplayMediaRequest request) override {
        return _inner->getDisplayMedia(request);
    }
    void cancelDisplayMedia() override { _inner->cancelDisplayMedia(); }
    std::shared_ptr<VideoRenderer> createVideoRenderer() override {
        return _inner->createVideoRenderer();
    }
    void prepareForSession() override { _inner->prepareForSession(); }

    QStringList received;  // texts on the channels this side opened

  private:
    std::shared_ptr<WebRtcFacility> _inner;
};

// Controllers on the GStreamer facility, each facility observed.
class GstSessionFixture : public test::BrokerControllerFixture {
  protected:
    std::shared_ptr<WebRtcFacility> makeWebRtc() override {
        // Each call makes a separate facility, which keeps the texts of one controller apart from
        // those of another. The 640x360 pattern is the host screen whose halved size the test
        // expects.
        observed.push_back(std::make_shared<ObservedFacility>(
            createGstWebRtcFacility(std::make_shared<GstTestPatternCaptureSource>(640, 360))));
        return observed.back();
    }

    // In the order of creation, so the last entry belongs to the controller started last.
    std::vector<std::shared_ptr<ObservedFacility>> observed;
};

TEST_F(GstSessionFixture, TheViewerSeesTheHostScreenAtHalfSizeAndHearsItsHello) {
    const test::Broker broker;
    const auto host = start({broker.url});
    const auto viewer = start({broker.url}, Clock::system(), true, "viewer-1");
    // Must be taken right after the viewer starts, while its facility is the last entry. It refers
    // into the vector, so no further controller may be started while it is in use.
    const auto& viewerFacility = observed.back();
    // Both controllers have to be ready before the request, which goes to the host by its device
    // id.
    ASSERT_TRUE(waitUntil([&] { return isReady(*host) && isReady(*viewer); }, kLimit));

    viewer->requestZedezarion(host->identity()->deviceId(), host->identity()->password());
    // The host does not share by itself: it stops at this stage until approveIncoming is called.
    ASSERT_TRUE(waitUntil([&] { return host->stage() == SessionStage::awaitingApproval; }, kLimit));
    host->approveIncoming();
    ASSERT_TRUE(waitUntil([&] { return viewer->stage() == SessionStage::viewing; }, kLimit))
        << statusLog();
    EXPECT_EQ(host->stage(), SessionStage::sharing);

    const auto renderer = viewer->remoteRenderer();
    ASSERT_TRUE(renderer);
    // A width above zero means a first picture has arrived; before that there is no size to
    // compare.
    ASSERT_TRUE(waitUntil([&] { return renderer->videoWidth() > 0; }, kLimit));
    // Half of the 640x360 pattern in each direction, so 320x180.
    EXPECT_EQ(renderer->videoWidth(), 320);
    EXPECT_EQ(renderer->videoHeight(), 180);
    EXPECT_GT(renderer->statistics().framesDecoded, 0);

    ASSERT_TRUE(waitUntil(
        [&] {
            // Searches all texts received so far for the hello, so other messages may come before
            // or after it.
            return !viewerFacility->received.filter(QStringLiteral("\"t\":\"hello\"")).isEmpty();
        },
        kLimit));

    // The viewer ends the session, and the host must then become ready again by itself.
    test::runTask(viewer->endSession());
    ASSERT_TRUE(waitUntil([&] { return isReady(*host); }, kLimit)) << statusLog();
}

}  // namespace
}  // namespace norvu
