/*
 * Checks the fake WebRTC classes themselves, so that tests of code built on them can rely on their
 * behaviour. Two fake peer connections on one network negotiate, swap candidates, carry a data
 * channel and a screen track, and close. The fixture holds both ends and appends what their
 * signals report to lists; a test drives the coroutines with runTask and then waits on those
 * lists, since the reports can arrive later through the event loop. Other tests use a facility of
 * their own to check refused calls, a scripted failure and a held screen request.
 */
#include "support/fake_webrtc.h"

#include "base/failures.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <functional>

namespace norvu::test {
namespace {

using namespace std::chrono_literals;

const QString controlLabel = QStringLiteral("norvu-control-v1");

// A null pointer stands for a task that finished without failing. Anything else is rethrown,
// because an exception_ptr gives no other portable access to the type it holds. The first clause
// that matches decides the name, so a type derived from one of these must be caught ahead of its
// base.
QString kindOf(std::exception_ptr failure) {
    if (!failure) {
        return QStringLiteral("ok");
    }
    try {
        std::rethrow_exception(failure);
    } catch (const FormatError&) {
        return QStringLiteral("FormatError");
    } catch (const StateError&) {
        return QStringLiteral("StateError");
    } catch (const ArgumentError&) {
        return QStringLiteral("ArgumentError");
    } catch (...) {
        return QStringLiteral("other");
    }
}

// The result of the task is dropped and the newest entry of the facility's own list is taken
// instead, which gives the connection as the fake type. The creation must have finished before the
// list is read.
std::shared_ptr<FakePeerConnection> newPeerConnection(FakeWebRtcFacility& facility) {
    runTask(facility.createPeerConnection({}));
    return facility.peerConnections().last();
}

// A viewer and a host on one fake network, negotiating the way the two controllers do, with
// everything each connection reports collected for the test to read.
class FakeWebRtcWiringTest : public testing::Test {
  protected:
    // Members are initialised in the order they stand: the network has to exist before the
    // facilities that take it, and the facilities before the connections made from them.
    std::shared_ptr<FakeWebRtcNetwork> network = std::make_shared<FakeWebRtcNetwork>();
    FakeWebRtcFacility viewerSide{network};
    FakeWebRtcFacility hostSide{network};
    std::shared_ptr<FakePeerConnection> viewer = newPeerConnection(viewerSide);
    std::shared_ptr<FakePeerConnection> host = newPeerConnection(hostSide);
    // Null until negotiate() has created the channel.
    std::shared_ptr<DataChannel> viewerChannel;
    QList<IceCandidate> viewerFound, hostFound;
    QList<PeerConnectionState> viewerStates, hostStates;
    QList<std::shared_ptr<DataChannel>> hostArrivals;
    QList<TrackEvent> viewerTracks, hostTracks;

    // Everything is connected before any negotiation starts, so no early report is missed. Only
    // the host is watched for arriving channels, because the viewer is the side that creates the
    // channel.
    void SetUp() override {
        collect(*viewer, viewerFound, viewerStates, viewerTracks);
        collect(*host, hostFound, hostStates, hostTracks);
        QObject::connect(
            host.get(), &PeerConnection::dataChannelReceived, host.get(),
            [this](const std::shared_ptr<DataChannel>& channel) { hostArrivals.append(channel); });
    }

    // The slots keep references to the lists, which therefore have to outlive the signals. Each
    // peer is also the context object of its own connections, so they end with it.
    static void collect(PeerConnection& peer, QList<IceCandidate>& found,
                        QList<PeerConnectionState>& states, QList<TrackEvent>& tracks) {
        QObject::connect(&peer, &PeerConnection::iceCandidateFound, &peer,
                         [&found](const IceCandidate& candidate) { found.append(candidate); });
        QObject::connect(&peer, &PeerConnection::connectionStateChanged, &peer,
                         [&states](PeerConnectionState state) { states.append(state); });
        QObject::connect(&peer, &PeerConnection::trackReceived, &peer,
                         [&tracks](const TrackEvent& event) { tracks.append(event); });
    }

    // Runs one offer and answer in the order WebRTC needs. The channel and the transceiver exist
    // before the offer, so that the offer covers them, and the host adds its track before it
    // creates the answer. No candidates are handed over here, so the two sides are negotiated but
    // not yet connected afterwards.
    QCoro::Task<void> negotiate() {
        viewerChannel = co_await viewer->createDataChannel(controlLabel, {});
        // The viewer sends no video of its own. This gives the offer a video section that the
        // host's screen track can answer.
        co_await viewer->addTransceiver(QStringLiteral("video"), TransceiverDirection::receiveOnly);
        const SessionDescription offer = co_await viewer->createOffer();
        co_await viewer->setLocalDescription(offer);
        const auto screen = co_await hostSide.getDisplayMedia({});
        co_await host->addTrack(screen->tracks().first(), screen);
        // An answer can only be created once the offer is in place; without it createAnswer fails
        // with a StateError, as the table of refusals below checks.
        co_await host->setRemoteDescription(offer);
        const SessionDescription answer = co_await host->createAnswer();
        co_await host->setLocalDescription(answer);
        co_await viewer->setRemoteDescription(answer);
    }

    // Each side reports twice: one usable candidate, then an empty one that marks the end. That is
    // why the tests hand over first() and not last().
    void findCandidates() {
        ASSERT_TRUE(waitUntil([&] { return viewerFound.size() == 2 && hostFound.size() == 2; }));
    }

    // Goes all the way to a working connection. It waits for the channel at the host and the track
    // at the viewer, so a test may take first() of either list straight away.
    void connect() {
        runTask(negotiate());
        findCandidates();
        runTask(host->addCandidate(viewerFound.first()));
        runTask(viewer->addCandidate(hostFound.first()));
        ASSERT_TRUE(
            waitUntil([&] { return hostArrivals.size() == 1 && viewerTracks.size() == 1; }));
    }
};

TEST_F(FakeWebRtcWiringTest, ConnectsOnlyOnceEachSideAddedACandidateTheOtherFound) {
    runTask(negotiate());
    findCandidates();
    EXPECT_TRUE(viewerFound.first().candidate);
    EXPECT_EQ(viewerFound.last(), IceCandidate{});

    // Only one direction so far: the host knows a candidate of the viewer, but the viewer knows
    // none of the host.
    runTask(host->addCandidate(viewerFound.first()));
    // An absence cannot be waited for, so the event loop is given its chance to deliver a wrong
    // state change before the lists are checked.
    settle();
    EXPECT_TRUE(viewerStates.isEmpty());
    EXPECT_TRUE(hostStates.isEmpty());

    runTask(viewer->addCandidate(hostFound.first()));
    // The whole lists are compared, so a skipped, repeated or additional state fails the test, as
    // does a wrong order.
    const QList<PeerConnectionState> connected{PeerConnectionState::connecting,
                                               PeerConnectionState::connected};
    EXPECT_TRUE(waitUntil([&] { return viewerStates == connected && hostStates == connected; }));
}

TEST_F(FakeWebRtcWiringTest, ViewersChannelArrivesOpenAtTheHostAndCarriesTextBothWays) {
    connect();
    const std::shared_ptr<DataChannel> arrived = hostArrivals.first();
    EXPECT_EQ(arrived->label(), controlLabel);
    EXPECT_EQ(arrived->state(), DataChannelState::open);
    // The host's end is open on arrival, but the viewer's own end may open a little later, and
    // both ends are about to send.
    ASSERT_TRUE(waitUntil([&] { return viewerChannel->state() == DataChannelState::open; }));

    QList<DataChannelMessage> atViewer, atHost;
    QObject::connect(viewerChannel.get(), &DataChannel::messageReceived, viewerChannel.get(),
                     [&](const DataChannelMessage& message) { atViewer.append(message); });
    QObject::connect(arrived.get(), &DataChannel::messageReceived, arrived.get(),
                     [&](const DataChannelMessage& message) { atHost.append(message); });
    runTask(arrived->send(QStringLiteral("hello")));
    runTask(viewerChannel->send(QStringLiteral("tap")));

    ASSERT_TRUE(waitUntil([&] { return atViewer.size() == 1 && atHost.size() == 1; }));
    EXPECT_EQ(atViewer.first(), (DataChannelMessage{false, QStringLiteral("hello"), {}}));
    EXPECT_EQ(atHost.first(), (DataChannelMessage{false, QStringLiteral("tap"), {}}));
}

TEST_F(FakeWebRtcWiringTest, HostsScreenTrackArrivesAtTheViewerInAStreamARendererCanShow) {
    connect();
    // The viewer's transceiver only receives, so no track may show up at the host.
    EXPECT_TRUE(hostTracks.isEmpty());
    const TrackEvent& event = viewerTracks.first();
    EXPECT_EQ(event.track->kind(), QStringLiteral("video"));
    ASSERT_EQ(event.streams.size(), 1);
    // The stream holds the track of the event and no other.
    EXPECT_EQ(event.streams.first()->tracks(), QList{event.track});

    const auto renderer = viewerSide.createVideoRenderer();
    runTask(renderer->initialize());
    renderer->setSource(event.streams.first());
    // The size is read without waiting, so the renderer has to know it as soon as setSource
    // returns.
    EXPECT_EQ(renderer->videoWidth(), 1920);
    EXPECT_EQ(renderer->videoHeight(), 1080);
}

TEST_F(FakeWebRtcWiringTest, ClosingOneSideClosesTheChannelOnBothAndDisconnectsTheOther) {
    connect();
    const std::shared_ptr<DataChannel> arrived = hostArrivals.first();

    runTask(viewer->close());

    // The two sides end differently: the one that called close() reports closed, the other
    // disconnected. Only the last state counts, since connecting and connected are already in the
    // lists, and the check for an empty list keeps last() valid.
    EXPECT_TRUE(waitUntil([&] {
        return !viewerStates.isEmpty() && viewerStates.last() == PeerConnectionState::closed &&
               !hostStates.isEmpty() && hostStates.last() == PeerConnectionState::disconnected &&
               arrived->state() == DataChannelState::closed &&
               viewerChannel->state() == DataChannelState::closed;
    }));
    // This is the host's end, which nobody closed locally; it refuses to send all the same.
    EXPECT_EQ(kindOf(failureOf(arrived->send(QStringLiteral("hello")))), "StateError");
}

// Mistakes of the caller that a real library refuses, so that a controller making them fails in
// its tests too.
TEST(FakePeerConnectionTest, RefusesWhatARealLibraryRefuses) {
    using Steps = std::function<QCoro::Task<void>(FakePeerConnection&)>;
    // A bare version line is enough for the fake to accept the description, so rows that use it
    // fail for their own reason and not for the text.
    const SessionDescription offer{QStringLiteral("v=0\r\n"), SdpType::offer};
    const IceCandidate candidate{QStringLiteral("candidate:1 1 udp 1 192.0.2.1 1 typ host"),
                                 QStringLiteral("0"), 0};
    // Each row gives the steps and the kind of failure they must end in. Some steps are coroutines
    // that read the captures of their lambda while they run, so the closures have to stay alive in
    // this array until the task is done.
    const struct {
        const char* name;
        Steps steps;
        QString failure;
    } cases[] = {
        {"candidate before the remote description",
         [=](FakePeerConnection& peer) { return peer.addCandidate(candidate); }, "StateError"},
        {"unparsable description",
         [](FakePeerConnection& peer) {
             return peer.setRemoteDescription({QStringLiteral("garbage"), SdpType::offer});
         },
         "FormatError"},
        {"answer without an offer",
         [](FakePeerConnection& peer) {
             // The text parses this time; what is refused is an answer that no local offer asked
             // for.
             return peer.setRemoteDescription({QStringLiteral("v=0\r\n"), SdpType::answer});
         },
         "StateError"},
        {"answer created without an offer",
         [](FakePeerConnection& peer) -> QCoro::Task<void> { co_await peer.createAnswer(); },
         "StateError"},
        {"malformed candidate",
         [=](FakePeerConnection& peer) -> QCoro::Task<void> {
             // Without a remote description the candidate would be refused with a StateError, as
             // in the first row, before its text mattered.
             co_await peer.setRemoteDescription(offer);
             co_await peer.addCandidate({QStringLiteral("garbage"), QStringLiteral("0"), 0});
         },
         "FormatError"},
        {"candidate without mid or line index",
         [=](FakePeerConnection& peer) -> QCoro::Task<void> {
             co_await peer.setRemoteDescription(offer);
             // The candidate text is well formed, so the failure comes from the two missing
             // positions alone.
             co_await peer.addCandidate({candidate.candidate, std::nullopt, std::nullopt});
         },
         "FormatError"},
        {"use after release",
         [](FakePeerConnection& peer) -> QCoro::Task<void> {
             co_await peer.release();
             co_await peer.createOffer();
         },
         "StateError"},
    };
    // Every row gets a new facility and connection, so that no description or release carries over
    // to the next.
    for (const auto& [name, steps, failure] : cases) {
        FakeWebRtcFacility facility;
        const auto peer = newPeerConnection(facility);
        EXPECT_EQ(kindOf(failureOf(steps(*peer))), failure) << name;
    }
}

TEST(FakeWebRtcFacilityTest, ScriptedFailureHitsOnlyTheNextMatchingCallAndChangesNothing) {
    FakeWebRtcFacility facility;
    const auto peer = newPeerConnection(facility);
    const auto screen = runTask(facility.getDisplayMedia({false, 20.0}));
    const auto sender = runTask(peer->addTrack(screen->tracks().first(), screen));
    // Kept to show that the refused call leaves the parameters as they were.
    const RtpSendParameters before = sender->parameters();
    const RtpSendParameters wanted{{{2.0, 20.0, 2500000}},
                                   DegradationPreference::maintainFramerate};

    // The script is tied to the method's name and is used up by one call: the first setParameters
    // below fails, and the identical second one succeeds.
    facility.failNext(QStringLiteral("setParameters"),
                      std::make_exception_ptr(
                          ArgumentError(QStringLiteral("parameters"), QStringLiteral("Refused."))));
    EXPECT_EQ(kindOf(failureOf(sender->setParameters(wanted))), "ArgumentError");
    EXPECT_EQ(sender->parameters(), before);
    runTask(sender->setParameters(wanted));
    EXPECT_EQ(sender->parameters(), wanted);

    const QString setLine = QStringLiteral(
        "setParameters [scale=2 fps=20 bitrate=2500000] degradation=maintainFramerate");
    // The refused call is recorded like the successful one, hence the same line twice.
    EXPECT_EQ(facility.calls(),
              (QStringList{QStringLiteral("createPeerConnection iceServers=0"),
                           QStringLiteral("getDisplayMedia audio=false frameRate=20"),
                           QStringLiteral("addTrack video"), setLine, setLine}));
}

// Sets the flag only after the request has completed. The coroutine keeps the bare pointers while
// it is suspended, so the facility and the flag must outlive the task.
QCoro::Task<void> requestScreen(FakeWebRtcFacility* facility, bool* done) {
    co_await facility->getDisplayMedia({});
    *done = true;
}

TEST(FakeWebRtcFacilityTest, HeldDisplayMediaCompletesOnlyOnceReleased) {
    FakeWebRtcFacility facility;
    facility.holdDisplayMedia();
    bool done = false;
    // The task is kept and not passed to runTask, which could not finish while the request is
    // held.
    const auto request = requestScreen(&facility, &done);

    settle();
    EXPECT_FALSE(done);
    // The call is recorded when it is made, not when it completes.
    EXPECT_EQ(facility.calls(), QStringList{QStringLiteral("getDisplayMedia audio=false")});

    facility.releaseDisplayMedia();
    EXPECT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(facility.displayStreams().size(), 1);
}

}  // namespace
}  // namespace norvu::test
