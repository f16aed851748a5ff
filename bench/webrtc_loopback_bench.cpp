// What the GStreamer WebRTC path delivers between two peer connections in one process: time from
// the offer to the first picture shown, pictures shown per second against the sender's frame-rate
// cap (the reference, so the ratio reads as "share of the cap delivered"), and the received bit
// rate against the sender's bit-rate cap. The source is a 1280x720 test pattern at 30 fps sent
// with the session's settings (half size, at most 20 fps, at most 2.5 Mbit/s).
// ICE needs a non-loopback address: run it as
//   tests/webrtc/with_private_network.sh build/test/bench/webrtc_loopback_bench
#include "base/control_protocol.h"
#include "platform/gst_web_rtc_facility.h"
#include "support/event_wait.h"
#include "support/gst_test_pattern_capture_source.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using namespace norvu;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double frameRateCap = 20;
// In bits per second, the unit the received bytes are converted to below.
constexpr int bitrateCap = 2500000;
constexpr auto measured = 5s;

// Runs a task on the event loop to its end.
template <typename T>
T finish(QCoro::Task<T>&& task) {
    // Doubles as the completion flag: it stays empty until the awaited task has returned.
    std::optional<T> result;
    // The coroutine reaches its captures through this closure, so the closure and the running task
    // are named locals that outlive the wait.
    auto run = [&]() -> QCoro::Task<void> { result = co_await std::move(task); };
    auto running = run();
    norvu::bench::waitUntil([&] { return result.has_value(); }, "a WebRTC call did not complete");
    return std::move(*result);
}

// With no value to store, a separate flag tells the wait that the task has ended.
void finish(QCoro::Task<void>&& task) {
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
    };
    auto running = run();
    norvu::bench::waitUntil([&] { return done; }, "a WebRTC call did not complete");
}

// Plays both ends of a session: the viewer offers to receive, and the host answers with the
// captured track. The calls follow the order the negotiation needs, each finished before the next
// begins.
void BM_ScreenVideoOverLoopback(benchmark::State& state) {
    for (auto _ : state) {
        const auto facility =
            createGstWebRtcFacility(std::make_shared<GstTestPatternCaptureSource>(1280, 720, 30));
        const auto viewer = finish(facility->createPeerConnection({}));
        const auto host = finish(facility->createPeerConnection({}));
        // Candidates wait until the other side has a remote description.
        QList<IceCandidate> forHost;
        QList<IceCandidate> forViewer;
        bool hostReady = false;
        bool viewerReady = false;
        QObject::connect(viewer.get(), &PeerConnection::iceCandidateFound,
                         [&](const IceCandidate& c) {
                             if (c.candidate) {
                                 hostReady ? finish(host->addCandidate(c)) : forHost.append(c);
                             }
                         });
        QObject::connect(
            host.get(), &PeerConnection::iceCandidateFound, [&](const IceCandidate& c) {
                if (c.candidate) {
                    viewerReady ? finish(viewer->addCandidate(c)) : forViewer.append(c);
                }
            });
        const auto renderer = facility->createVideoRenderer();
        finish(renderer->initialize());
        // Connected before the negotiation starts, so the track cannot be announced while nobody
        // listens.
        QObject::connect(
            viewer.get(), &PeerConnection::trackReceived,
            [&](const TrackEvent& event) { renderer->setSource(event.streams.first()); });

        DisplayMediaRequest request;
        request.frameRate = frameRateCap;
        const auto stream = finish(facility->getDisplayMedia(request));
        // Capture is already running here, so its start-up does not count towards the first
        // picture; the whole negotiation does.
        const Clock::time_point start = Clock::now();
        DataChannelInit init;
        // The channel and the transceiver must exist before createOffer, because an offer
        // describes only what the connection has at that moment.
        finish(viewer->createDataChannel(norvu::ControlProtocol::channelLabel, init));
        finish(viewer->addTransceiver("video", TransceiverDirection::receiveOnly));
        const SessionDescription offer = finish(viewer->createOffer());
        finish(viewer->setLocalDescription(offer));
        // Added before the answer is created, so that the answer says the host sends video.
        const auto sender = finish(host->addTrack(stream->tracks().first(), stream));
        RtpSendParameters settings = sender->parameters();
        // Divides each side by two: 1280x720 is sent as 640x360.
        settings.encodings.first().scaleResolutionDownBy = 2.0;
        settings.encodings.first().maxFramerate = frameRateCap;
        settings.encodings.first().maxBitrate = bitrateCap;
        settings.degradationPreference = DegradationPreference::maintainFramerate;
        finish(sender->setParameters(settings));
        finish(host->setRemoteDescription(offer));
        // Set before the queue is drained: candidates found during the waits below go straight to
        // the host. The exchange empties the list first, so the loop runs over a copy that the
        // handler cannot append to.
        hostReady = true;
        for (const IceCandidate& c : std::exchange(forHost, {})) {
            finish(host->addCandidate(c));
        }
        const SessionDescription answer = finish(host->createAnswer());
        finish(host->setLocalDescription(answer));
        finish(viewer->setRemoteDescription(answer));
        // The viewer's remote description is the answer, so its queue opens only now, in the same
        // way.
        viewerReady = true;
        for (const IceCandidate& c : std::exchange(forViewer, {})) {
            finish(viewer->addCandidate(c));
        }

        norvu::bench::waitUntil([&] { return renderer->statistics().framesDecoded > 0; },
                                "no picture arrived", 20s);
        const double firstFrameMs =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The statistics are running totals; the difference between two snapshots leaves the
        // start-up out of the rates.
        const VideoRendererStatistics before = renderer->statistics();
        int shown = 0;
        QObject::connect(renderer.get(), &VideoRenderer::frameChanged, [&] { ++shown; });
        const Clock::time_point from = Clock::now();
        // Keeps the event loop turning while pictures arrive. The timeout is a second longer than
        // the period, so the condition ends the wait first.
        norvu::bench::waitUntil([&] { return Clock::now() - from >= measured; }, "", measured + 1s);
        // The wait may overrun, so the rates divide by the time that really passed and not by the
        // nominal five seconds.
        const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
        const VideoRendererStatistics after = renderer->statistics();
        const double decodedFps = (after.framesDecoded - before.framesDecoded) / seconds;
        // Over 5 s, 1,562,500 received bytes make 2,500,000 bits per second, a ratio of 1.0 to the
        // cap; 100 decoded pictures make 20 per second, also 1.0.
        const double bitsPerSecond = (after.bytesReceived - before.bytesReceived) * 8.0 / seconds;

        state.counters["first_frame_ms"] = firstFrameMs;
        state.counters["decoded_fps"] = decodedFps;
        state.counters["shown_fps"] = shown / seconds;
        state.counters["fps_vs_cap"] = decodedFps / frameRateCap;
        state.counters["kbit_s"] = bitsPerSecond / 1000;
        state.counters["bitrate_vs_cap"] = bitsPerSecond / bitrateCap;
        state.counters["width"] = renderer->videoWidth();
        state.counters["height"] = renderer->videoHeight();

        // The renderer lets go first and the captured stream last, after the host that sends its
        // track has closed.
        finish(renderer->release());
        finish(host->close());
        finish(viewer->close());
        finish(host->release());
        finish(viewer->release());
        finish(stream->release());
    }
}
// One iteration already lasts longer than the measured period. The time reported for it includes
// set-up and teardown; the counters carry the results.
BENCHMARK(BM_ScreenVideoOverLoopback)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The application object has to exist before the benchmarks run, as their waits depend on its
// event loop.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
