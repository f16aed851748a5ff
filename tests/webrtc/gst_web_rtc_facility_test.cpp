// Two peer connections of the GStreamer facility in one process, inside the test's own network
// namespace: negotiation with trickled candidates, data channels both ways, a test-pattern
// capture sent with the session's sender settings and shown by a renderer, and the failures a
// caller must be able to tell apart.
#include "platform/gst_web_rtc_facility.h"
#include "base/failures.h"
#include "platform/gst_data_channel.h"
#include "platform/gst_dtls_certificate.h"
#include "platform/linux/gst_x11_capture_source.h"
#include "support/event_loop.h"
#include "support/gst_test_pattern_capture_source.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QThread>

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace norvu {
namespace {

using namespace std::chrono_literals;
using test::failureOf;
using test::runTask;
using test::waitUntil;

// A condition that is not met within this time fails the assertion around its wait.
constexpr auto kLimit = 20s;

template <typename Failure>
bool failsWith(const std::exception_ptr& failure) {
    // Rethrowing is the way to learn the type behind an exception_ptr. A class derived from
    // Failure counts as a match too.
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const Failure&) {
        return true;
    } catch (...) {
    }
    // Reached when there was no failure at all, and after a failure of another type was swallowed
    // above. Both count as the wrong outcome.
    return false;
}

// The failure a task with a result ends with, or null.
template <typename T>
std::exception_ptr failureOfTask(QCoro::Task<T>&& task) {
    try {
        // The task's result is dropped, since callers only want to know how the task ended.
        runTask(std::move(task));
        return nullptr;
    } catch (...) {
        // The returned pointer keeps the exception alive after this handler ends, so failsWith can
        // look at its type later.
        return std::current_exception();
    }
}

// The names of the threads that webrtcbin elements run: each runs one for its operations and one
// for ICE until it is finalized, named after the element.
QSet<QByteArray> webrtcThreads() {
    QSet<QByteArray> names;
    // Linux lists each thread of the process as a directory here, and its comm file holds the
    // thread's name, cut to 15 characters.
    for (const QString& task :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file("/proc/self/task/" + task + "/comm");
        // A thread may end between the listing and this open; its name is then empty and the
        // prefix test skips it. The kernel ends the name with a newline, which trimmed() removes.
        const QByteArray name = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : "";
        if (name.startsWith("webrtcbin")) {
            names.insert(name);
        }
    }
    return names;
}

// A test pattern whose elements report when they are finalized, so a test sees whether the
// capture pipeline holding them was freed.
class WatchedCaptureSource final : public GstCaptureSource {
  public:
    QCoro::Task<GstElement*> createElement() const override {
        GstElement* const element = co_await _pattern.createElement();
        // Counted only once the pattern has made its element, so a creation that throws leaves the
        // count as it was.
        ++_alive;
        // The notification runs in whichever thread drops the last reference, which is why the
        // count is atomic. It writes through a bare pointer to the count, so this source must
        // outlive the elements it made.
        g_object_weak_ref(
            G_OBJECT(element),
            [](gpointer alive, GObject*) { --*static_cast<std::atomic<int>*>(alive); }, &_alive);
        co_return element;
    }
    int alive() const { return _alive; }

  private:
    GstTestPatternCaptureSource _pattern{320, 240};
    // Mutable because createElement is const and still has to count.
    mutable std::atomic<int> _alive = 0;
};

// One side of a call: its connection and everything the connection reported.
struct Side {
    std::shared_ptr<PeerConnection> peer;
    QList<IceCandidate> candidates;  // in the order found, the end marker included
    QList<PeerConnectionState> states;
    QList<std::shared_ptr<DataChannel>> receivedChannels;
    QList<TrackEvent> tracks;
    QList<IceCandidate> pendingForPeer;  // found before the other side could take them
    // Not owned. The fixture sets it once both sides exist, and it is used only after
    // flushCandidates has raised the flag below or is sending what was held back.
    Side* other = nullptr;
    bool otherHasRemoteDescription = false;

    // The handlers capture this object's address, so a Side must stay where it was built while its
    // connection can still report. The fixture therefore holds each one through a unique_ptr.
    explicit Side(std::shared_ptr<PeerConnection> connection) : peer(std::move(connection)) {
        QObject::connect(peer.get(), &PeerConnection::iceCandidateFound,
                         [this](const IceCandidate& candidate) {
                             candidates.append(candidate);
                             // The end marker is recorded for the tests but not passed to the
                             // other side.
                             if (!candidate.candidate) {
                                 return;
                             }
                             // A connection without a remote description refuses candidates with a
                             // StateError, so until then they are held back.
                             if (otherHasRemoteDescription) {
                                 runTask(other->peer->addCandidate(candidate));
                             } else {
                                 pendingForPeer.append(candidate);
                             }
                         });
        QObject::connect(peer.get(), &PeerConnection::connectionStateChanged,
                         [this](PeerConnectionState state) { states.append(state); });
        QObject::connect(peer.get(), &PeerConnection::dataChannelReceived,
                         [this](const std::shared_ptr<DataChannel>& channel) {
                             receivedChannels.append(channel);
                         });
        QObject::connect(peer.get(), &PeerConnection::trackReceived,
                         [this](const TrackEvent& event) { tracks.append(event); });
    }

    // The other side now has a remote description: what was held back goes to it.
    void flushCandidates() {
        // Raised before the loop because runTask may let further candidates be reported. Those
        // then go straight across instead of into a list that has already been taken.
        otherHasRemoteDescription = true;
        // The exchange empties the member and loops over the taken list, so nothing can be added
        // to the list being walked and a second flush would send nothing twice.
        for (const IceCandidate& candidate : std::exchange(pendingForPeer, {})) {
            runTask(other->peer->addCandidate(candidate));
        }
    }

    // Looks through the whole history, so a state counts even when the connection has already
    // moved on from it.
    bool reached(PeerConnectionState state) const { return states.contains(state); }
};

// Messages a data channel received, in order.
struct Inbox {
    QList<DataChannelMessage> messages;
    // Only messages reported after this point are recorded, so an inbox has to exist before the
    // first send.
    explicit Inbox(const std::shared_ptr<DataChannel>& channel) {
        QObject::connect(channel.get(), &DataChannel::messageReceived,
                         [this](const DataChannelMessage& message) { messages.append(message); });
    }
};

// The offerer plays the viewer and the answerer plays the host, both made by one facility. A test
// first calls offerControlChannel, so that the offer has something to describe, and then
// negotiate. Tests may release, replace or drop a side themselves, and the tear-down copes with
// what is left.
class FacilityFixture : public testing::Test {
  protected:
    void SetUp() override {
        offerer = std::make_unique<Side>(runTask(facility->createPeerConnection({})));
        answerer = std::make_unique<Side>(runTask(facility->createPeerConnection({})));
        // Linked only after both connections exist; candidate handlers reach the far connection
        // through these pointers.
        offerer->other = answerer.get();
        answerer->other = offerer.get();
    }

    void TearDown() override {
        for (Side* side : {offerer.get(), answerer.get()}) {
            // A test may already have destroyed its sides, which leaves null here. A side that
            // still exists must hold a connection, and release has to bear a second call, since
            // some tests release a side before the tear-down does.
            if (side) {
                runTask(side->peer->release());
            }
        }
    }

    // The viewer's half of the session's set-up: the control channel and a video receiver.
    std::shared_ptr<DataChannel> offerControlChannel() {
        DataChannelInit init;
        init.protocol = QStringLiteral("sctp");
        init.id = 0;
        // The channel and the receiver must both exist before createOffer, because an offer
        // describes only what the connection has at that moment.
        auto channel = runTask(offerer->peer->createDataChannel("norvu-control-v1", init));
        runTask(offerer->peer->addTransceiver("video", TransceiverDirection::receiveOnly));
        return channel;
    }

    // The offer and the answer.
    std::pair<SessionDescription, SessionDescription> negotiate() {
        const SessionDescription offer = runTask(offerer->peer->createOffer());
        EXPECT_EQ(offer.type, SdpType::offer);
        // Setting the local description starts the search for candidates, so the first ones can
        // turn up before the answerer is able to take them.
        runTask(offerer->peer->setLocalDescription(offer));
        runTask(answerer->peer->setRemoteDescription(offer));
        // The answerer has its remote description from the step before, so the offerer's held
        // candidates can go over now. The answerer's own have to wait until the offerer has
        // applied the answer.
        offerer->flushCandidates();
        const SessionDescription answer = runTask(answerer->peer->createAnswer());
        EXPECT_EQ(answer.type, SdpType::answer);
        runTask(answerer->peer->setLocalDescription(answer));
        runTask(offerer->peer->setRemoteDescription(answer));
        answerer->flushCandidates();
        return {offer, answer};
    }

    // The pattern's 640x480 is the base of the scaled sizes checked below: 320x240 at a factor of
    // 2 and 160x120 at 4. Declared before the sides, the facility is destroyed after them.
    std::shared_ptr<WebRtcFacility> facility =
        createGstWebRtcFacility(std::make_shared<GstTestPatternCaptureSource>(640, 480));
    std::unique_ptr<Side> offerer;
    std::unique_ptr<Side> answerer;
};

TEST_F(FacilityFixture, NegotiatesConnectsAndCarriesTextAndBytesBothWays) {
    const auto offered = offerControlChannel();
    EXPECT_EQ(offered->label(), "norvu-control-v1");
    negotiate();

    ASSERT_TRUE(
        waitUntil([&] { return offerer->reached(PeerConnectionState::connected); }, kLimit));
    ASSERT_TRUE(
        waitUntil([&] { return answerer->reached(PeerConnectionState::connected); }, kLimit));
    // A connected transport does not mean an open channel, as the channel is set up over that
    // transport afterwards. It needs its own wait.
    ASSERT_TRUE(waitUntil([&] { return offered->state() == DataChannelState::open; }, kLimit));
    ASSERT_TRUE(waitUntil([&] { return !answerer->receivedChannels.isEmpty(); }, kLimit));
    const auto accepted = answerer->receivedChannels.first();
    EXPECT_EQ(accepted->label(), "norvu-control-v1");
    ASSERT_TRUE(waitUntil([&] { return accepted->state() == DataChannelState::open; }, kLimit));

    // Each side found candidates with their media line, then told the end once, without text.
    for (Side* side : {offerer.get(), answerer.get()}) {
        // The end marker comes last, so the list is complete once its last entry has no candidate
        // text.
        ASSERT_TRUE(waitUntil(
            [&] { return !side->candidates.isEmpty() && !side->candidates.last().candidate; },
            kLimit));
        // Leaves time for a second end marker or a late candidate to show up, which the checks
        // below would then catch.
        test::spin(200ms);
        // Everything but the end marker: with four entries, the first three.
        const QList<IceCandidate> found = side->candidates.mid(0, side->candidates.size() - 1);
        ASSERT_FALSE(found.isEmpty());
        for (const IceCandidate& candidate : found) {
            ASSERT_TRUE(candidate.candidate);
            EXPECT_TRUE(candidate.candidate->startsWith("candidate:"))
                << candidate.candidate->toStdString();
            EXPECT_TRUE(candidate.sdpMid && !candidate.sdpMid->isEmpty());
            EXPECT_EQ(candidate.sdpMLineIndex, 0);  // one bundled transport
        }
        EXPECT_EQ(side->candidates.last(), IceCandidate{});
        EXPECT_EQ(std::count(side->candidates.begin(), side->candidates.end(), IceCandidate{}), 1);
    }

    // Both inboxes are connected before anything is sent, so the exact lists compared below cannot
    // miss a message.
    Inbox atOfferer(offered);
    Inbox atAnswerer(accepted);
    runTask(offered->send("hello from the viewer"));
    runTask(accepted->send(QString::fromUtf8("grüße vom Host")));
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    // The cast to a reference throws if the facility hands out another kind of channel.
    dynamic_cast<GstDataChannel&>(*offered).sendBytes(QByteArray("\x00\x01\xff", 3));
    dynamic_cast<GstDataChannel&>(*accepted).sendBytes(QByteArray("\x7f", 1));
    ASSERT_TRUE(waitUntil(
        [&] { return atAnswerer.messages.size() == 2 && atOfferer.messages.size() == 2; }, kLimit));
    // The first field tells bytes from text, and the field that is not used stays empty. Comparing
    // whole lists also checks that the text arrives before the bytes sent after it.
    EXPECT_EQ(atAnswerer.messages,
              (QList<DataChannelMessage>{{false, "hello from the viewer", {}},
                                         {true, {}, QByteArray("\x00\x01\xff", 3)}}));
    EXPECT_EQ(atOfferer.messages,
              (QList<DataChannelMessage>{{false, QString::fromUtf8("grüße vom Host"), {}},
                                         {true, {}, QByteArray("\x7f", 1)}}));

    // Closing ends the channel on both sides. The far side's connection is never reported closed:
    // it learns of the loss from its ICE keepalives, which takes tens of seconds.
    runTask(offerer->peer->close());
    EXPECT_EQ(offerer->states.last(), PeerConnectionState::closed);
    EXPECT_EQ(offered->state(), DataChannelState::closed);
    EXPECT_TRUE(failsWith<StateError>(failureOf(offered->send("too late"))));
    ASSERT_TRUE(waitUntil([&] { return accepted->state() == DataChannelState::closed; }, kLimit));
    EXPECT_TRUE(failsWith<StateError>(failureOf(accepted->send("too late"))));
    EXPECT_FALSE(answerer->reached(PeerConnectionState::closed));
}

TEST_F(FacilityFixture, BothSidesPresentTheProcesssEcdsaCertificate) {
    const QSslCertificate certificate(gst::dtlsCertificatePem());
    ASSERT_FALSE(certificate.isNull());
    EXPECT_EQ(certificate.publicKey().algorithm(), QSsl::Ec);
    // SDP writes the digest as upper-case hex pairs joined by colons, so the bytes 0a ff appear as
    // 0A:FF.
    const QString fingerprint =
        QStringLiteral("a=fingerprint:sha-256 ") +
        QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());

    offerControlChannel();
    const auto [offer, answer] = negotiate();
    // Both descriptions must carry the same fingerprint, as every connection here uses the one
    // certificate of the process.
    EXPECT_TRUE(offer.sdp.contains(fingerprint)) << offer.sdp.toStdString();
    EXPECT_TRUE(answer.sdp.contains(fingerprint)) << answer.sdp.toStdString();
    // The handshake with it completes.
    EXPECT_TRUE(
        waitUntil([&] { return offerer->reached(PeerConnectionState::connected); }, kLimit));
}

TEST_F(FacilityFixture, ClosingWaitsOnlyBrieflyForAChannelWhoseOtherSideIsGone) {
    const auto offered = offerControlChannel();
    negotiate();
    // Only an open channel has a closing handshake to wait for, so the far side must not vanish
    // before this.
    ASSERT_TRUE(waitUntil([&] { return offered->state() == DataChannelState::open; }, kLimit));
    // Gone without a word: nothing answers the closing handshake.
    runTask(answerer->peer->release());

    QElapsedTimer elapsed;
    elapsed.start();
    runTask(offerer->peer->close());
    // The bound is in milliseconds. Without a limit of its own, close would go on waiting for an
    // answer that cannot come.
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_EQ(offered->state(), DataChannelState::closed);
    EXPECT_EQ(offerer->states.last(), PeerConnectionState::closed);
}

TEST_F(FacilityFixture, SendsTheCaptureScaledToTheSenderSettingsToTheRenderer) {
    DisplayMediaRequest request;
    request.frameRate = 20.0;
    const auto stream = runTask(facility->getDisplayMedia(request));
    ASSERT_EQ(stream->tracks().size(), 1);
    EXPECT_EQ(stream->tracks().first()->kind(), "video");
    const auto renderer = facility->createVideoRenderer();
    runTask(renderer->initialize());
    // The handler is connected without a receiver object and so runs in the thread that emits,
    // which makes currentThread the emitting thread.
    QList<QThread*> emittedOn;
    QObject::connect(renderer.get(), &VideoRenderer::frameChanged,
                     [&] { emittedOn.append(QThread::currentThread()); });

    offerControlChannel();
    // The steps of negotiate are written out here because the track has to be added between the
    // offer and the answer.
    const SessionDescription offer = runTask(offerer->peer->createOffer());
    runTask(offerer->peer->setLocalDescription(offer));
    // The host's order: the track and its settings first, then the offer.
    const auto sender = runTask(answerer->peer->addTrack(stream->tracks().first(), stream));
    RtpSendParameters settings = sender->parameters();
    ASSERT_EQ(settings.encodings.size(), 1);
    settings.encodings.first().scaleResolutionDownBy = 2.0;
    settings.encodings.first().maxFramerate = 20;
    settings.encodings.first().maxBitrate = 2500000;
    settings.degradationPreference = DegradationPreference::maintainFramerate;
    runTask(sender->setParameters(settings));
    EXPECT_EQ(sender->parameters(), settings);

    // Refused writes change nothing.
    const auto withEncoding = [&](auto change) {
        // Works on a copy, so each refused set differs from the accepted settings in exactly one
        // point.
        RtpSendParameters changed = settings;
        change(changed);
        return changed;
    };
    // In turn: a factor below 1, which would enlarge the picture, a negative bit rate, a frame
    // rate of zero, and no encoding at all.
    const QList<RtpSendParameters> refused{
        withEncoding([](auto& p) { p.encodings.first().scaleResolutionDownBy = 0.5; }),
        withEncoding([](auto& p) { p.encodings.first().maxBitrate = -1; }),
        withEncoding([](auto& p) { p.encodings.first().maxFramerate = 0; }),
        withEncoding([](auto& p) { p.encodings.clear(); }),
    };
    for (const RtpSendParameters& parameters : refused) {
        EXPECT_TRUE(failsWith<ArgumentError>(failureOf(sender->setParameters(parameters))));
        // The sender must still report the last accepted settings after each refusal, with nothing
        // partly applied.
        EXPECT_EQ(sender->parameters(), settings);
    }

    runTask(answerer->peer->setRemoteDescription(offer));
    offerer->flushCandidates();
    const SessionDescription answer = runTask(answerer->peer->createAnswer());
    runTask(answerer->peer->setLocalDescription(answer));
    runTask(offerer->peer->setRemoteDescription(answer));
    answerer->flushCandidates();

    ASSERT_TRUE(waitUntil([&] { return !offerer->tracks.isEmpty(); }, kLimit));
    const TrackEvent event = offerer->tracks.first();
    EXPECT_EQ(event.track->kind(), "video");
    ASSERT_EQ(event.streams.size(), 1);
    renderer->setSource(event.streams.first());
    // The picture size is known only from decoded frames, so the width is waited for; 640 divided
    // by 2 gives 320.
    ASSERT_TRUE(waitUntil([&] { return renderer->videoWidth() == 320; }, kLimit));
    EXPECT_EQ(renderer->videoHeight(), 240);
    EXPECT_EQ(renderer->currentFrame().size(), QSize(320, 240));
    ASSERT_TRUE(waitUntil([&] { return renderer->statistics().framesDecoded >= 5; }, kLimit));
    EXPECT_GT(renderer->statistics().bytesReceived, 0);
    // all_of is true for an empty list, so without this check the thread test below could pass
    // with no signal emitted.
    ASSERT_FALSE(emittedOn.isEmpty());
    EXPECT_TRUE(std::all_of(emittedOn.begin(), emittedOn.end(),
                            [](QThread* thread) { return thread == qApp->thread(); }));

    // The sender is still usable after the refusals.
    settings.encodings.first().scaleResolutionDownBy = 4.0;
    // Changes the factor while the stream runs, without a new negotiation: 640x480 divided by 4
    // gives 160x120.
    runTask(sender->setParameters(settings));
    ASSERT_TRUE(waitUntil([&] { return renderer->videoWidth() == 160; }, kLimit));
    EXPECT_EQ(renderer->videoHeight(), 120);

    runTask(renderer->release());
    for (const auto& track : stream->tracks()) {
        runTask(track->stop());
    }
    runTask(stream->release());
}

TEST_F(FacilityFixture, RefusesWhatTheStateOrTheInputDoesNotAllow) {
    // The candidate itself is well formed, so the missing remote description is the only reason to
    // refuse it.
    const IceCandidate candidate{"candidate:1 1 UDP 2013266431 10.77.0.1 40000 typ host", "0", 0};
    EXPECT_TRUE(failsWith<StateError>(failureOf(offerer->peer->addCandidate(candidate))));

    // Text that is no SDP, a lone version line, and a null string must all be reported as a format
    // error.
    for (const QString& sdp :
         {QString("not a session description"), QString("v=0\r\n"), QString()}) {
        SCOPED_TRACE(sdp.toStdString());
        EXPECT_TRUE(failsWith<FormatError>(
            failureOf(offerer->peer->setRemoteDescription({sdp, SdpType::offer}))));
    }

    // The negotiation succeeds on the same connection, which shows that the refused descriptions
    // left it usable.
    offerControlChannel();
    negotiate();
    EXPECT_TRUE(failsWith<FormatError>(
        failureOf(offerer->peer->addCandidate({"no candidate at all", "0", 0}))));
    // Here the text is good, but the media id names no section of the session and there is no line
    // index to fall back on.
    EXPECT_TRUE(failsWith<FormatError>(
        failureOf(offerer->peer->addCandidate({candidate.candidate, "unknown", std::nullopt}))));

    runTask(offerer->peer->close());
    EXPECT_TRUE(failsWith<StateError>(
        failureOfTask(offerer->peer->createDataChannel("late", DataChannelInit{}))));
    EXPECT_TRUE(failsWith<StateError>(failureOfTask(offerer->peer->createOffer())));
}

TEST_F(FacilityFixture, TakesTurnServersWithAnyCredentialAndRefusesUnknownServers) {
    // The namespace has no route out: nothing is ever sent to these addresses.
    PeerConnectionConfiguration relayed;
    // The user name and password hold characters with a meaning inside a URI, such as the colon,
    // at sign, slash and percent sign, and must be accepted as they are.
    relayed.iceServers = {IceServer({"stun:10.77.0.1:3478"}),
                          IceServer({"turn:10.77.0.1:3478?transport=udp", "turns:10.77.0.1:5349"},
                                    "1700000000:user@x", "p@ss:w/rd?#%")};
    // There is nothing to assert: a refusal would come out of runTask as an exception and fail the
    // test.
    const auto peer = runTask(facility->createPeerConnection(relayed));
    runTask(peer->release());

    PeerConnectionConfiguration unknown;
    unknown.iceServers = {IceServer({"http://10.77.0.1"})};
    EXPECT_TRUE(failsWith<ArgumentError>(failureOfTask(facility->createPeerConnection(unknown))));
}

// Sets DISPLAY for the lifetime of the object, or removes it; the old value comes back after.
class DisplayVariable {
  public:
    // The old value is read in the initializer, before the body changes the variable.
    explicit DisplayVariable(const std::optional<QByteArray>& value) : _old(qgetenv("DISPLAY")) {
        value ? qputenv("DISPLAY", *value) : qunsetenv("DISPLAY");
    }
    // An unset variable reads as an empty array, so an empty old value is restored by removing the
    // variable.
    ~DisplayVariable() { _old.isEmpty() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", _old); }

  private:
    QByteArray _old;
};

std::exception_ptr captureFailure() {
    // A new facility and source for each call, so nothing carries over from a capture under
    // another DISPLAY.
    const auto facility = createGstWebRtcFacility(std::make_shared<GstX11CaptureSource>());
    return failureOfTask(facility->getDisplayMedia(DisplayMediaRequest{}));
}

TEST(GstCaptureTest, ANoDisplayOrAMissingXServerRefusesTheCapture) {
    // The first case has no DISPLAY at all; the second names a display that no server is expected
    // to serve.
    for (const std::optional<QByteArray>& display :
         {std::optional<QByteArray>{}, std::optional<QByteArray>(":87")}) {
        SCOPED_TRACE(display.value_or("unset").toStdString());
        const DisplayVariable set(display);
        EXPECT_TRUE(failsWith<StateError>(captureFailure()));
    }
}

TEST(GstCaptureTest, CapturesTheX11ScreenAsOneVideoTrack) {
    QProcess server;
    server.start("Xvfb", {":86", "-screen", "0", "320x240x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted());
    // A started process does not accept clients yet. The socket of display 86 shows that the
    // server is listening.
    ASSERT_TRUE(waitUntil([] { return QFile::exists("/tmp/.X11-unix/X86"); }, 10s));
    {
        // Declared first in its block and so destroyed last: the capture is gone before DISPLAY is
        // restored, and both happen before the server is stopped.
        const DisplayVariable set(QByteArray(":86"));
        const auto facility = createGstWebRtcFacility(std::make_shared<GstX11CaptureSource>());
        const auto stream = runTask(facility->getDisplayMedia(DisplayMediaRequest{}));
        ASSERT_EQ(stream->tracks().size(), 1);
        EXPECT_EQ(stream->tracks().first()->kind(), "video");
        runTask(stream->release());
    }
    server.terminate();
    server.waitForFinished();
}

TEST_F(FacilityFixture, ReleasedObjectsAreFreed) {
    offerControlChannel();
    negotiate();
    ASSERT_TRUE(
        waitUntil([&] { return offerer->reached(PeerConnectionState::connected); }, kLimit));
    // A weak pointer watches the connection without keeping it alive.
    const std::weak_ptr<PeerConnection> released = offerer->peer;
    runTask(offerer->peer->release());
    offerer->peer.reset();
    runTask(answerer->peer->close());
    offerer->peer = runTask(facility->createPeerConnection({}));  // for the fixture's tear-down
    // Lets work that is still queued on the event loop finish and drop its references.
    test::spin(50ms);
    // Still alive here would mean that something, such as a handler or a reference cycle, holds
    // the released connection.
    EXPECT_TRUE(released.expired());
}

TEST_F(FacilityFixture, AnEndedCallLeavesNoThreadsAndNoCaptureBehind) {
    const auto source = std::make_shared<WatchedCaptureSource>();
    const auto watchedFacility = createGstWebRtcFacility(source);
    // Taken while both connections of the fixture exist. The final check looks for these names
    // only, so other webrtcbin threads would not disturb it.
    const QSet<QByteArray> threadsOfTheFixture = webrtcThreads();
    // An empty set would intersect with nothing and let the final check pass without proving
    // anything.
    ASSERT_FALSE(threadsOfTheFixture.isEmpty());
    {
        const auto stream = runTask(watchedFacility->getDisplayMedia(DisplayMediaRequest{}));
        const auto renderer = watchedFacility->createVideoRenderer();
        runTask(renderer->initialize());
        offerControlChannel();
        runTask(answerer->peer->addTrack(stream->tracks().first(), stream));
        negotiate();
        ASSERT_TRUE(waitUntil([&] { return !offerer->tracks.isEmpty(); }, kLimit));
        renderer->setSource(offerer->tracks.first().streams.first());
        // Frames must really have flowed, so that the capture and the decoder were running when
        // the call ends.
        ASSERT_TRUE(waitUntil([&] { return renderer->statistics().framesDecoded >= 3; }, kLimit));
        ASSERT_TRUE(waitUntil([&] { return !answerer->receivedChannels.isEmpty(); }, kLimit));

        // The order of a session's end: the renderer lets go, the connections close and are
        // released, the capture stops.
        renderer->setSource(nullptr);
        for (Side* side : {offerer.get(), answerer.get()}) {
            runTask(side->peer->close());
            runTask(side->peer->release());
        }
        for (const auto& track : stream->tracks()) {
            runTask(track->stop());
        }
        runTask(stream->release());
        // Dropping the sides also drops the tracks and channels they recorded, which could
        // otherwise keep parts of the call alive. The tear-down skips the null pointers.
        offerer.reset();
        answerer.reset();
    }
    // Threads end some time after the release, so their names are polled until none of the
    // fixture's is left.
    EXPECT_TRUE(waitUntil([&] { return !webrtcThreads().intersects(threadsOfTheFixture); }, kLimit))
        << webrtcThreads().values().join(", ").toStdString();
    EXPECT_TRUE(waitUntil([&] { return source->alive() == 0; }, kLimit));
}

}  // namespace
}  // namespace norvu
