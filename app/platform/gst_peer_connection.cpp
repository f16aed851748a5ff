#include "platform/gst_peer_connection.h"

#include "base/completion.h"
#include "base/failures.h"
#include "platform/gst_dtls_certificate.h"
#include "platform/gst_ice_servers.h"
#include "platform/gst_media_stream.h"
#include "platform/gst_receive_branch.h"
#include "platform/gst_remote_video_track.h"
#include "platform/gst_sdp.h"

#include <QDebug>

#include <algorithm>
#include <utility>

namespace norvu {

namespace {

// The receive delay: about one picture at the sending rate instead of webrtcbin's 200 ms.
constexpr guint kJitterLatencyMs = 50;
// In milliseconds. Ten paced steps take about 50 ms at this setting, where ticks of 20 ms would
// need 200.
constexpr guint kIceCheckPacingMs = 5;
// Packets in a row after which a jitter buffer passes the first on instead of waiting out its
// latency: the first picture need not wait for reordering that a fresh stream has not had.
constexpr guint kJitterFastStartPackets = 2;

// Sets up what webrtcbin makes on its own: its jitter buffers and its DTLS transports.
void configureAddedElement(GstBin*, GstBin*, GstElement* element, gpointer) {
    GstElementFactory* const factory = gst_element_get_factory(element);
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpjitterbuffer") == 0 &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(element), "faststart-min-packets")) {
        g_object_set(element, "faststart-min-packets", kJitterFastStartPackets, nullptr);
    }
    gst::useDtlsCertificate(element);
}
// How long a connected peer may send nothing at all before it counts as gone. A viewer hears
// pictures many times a second and a host the viewer's receiver reports about every four seconds
// (seven and a half at most), so a stall of a few seconds costs nothing. The ICE library's consent
// checks would fail a connection on one lost check about every other time (ten seconds without an
// answer, with checks four to six seconds apart and none sent again), and its plain keepalives only
// after fifty seconds.
constexpr std::chrono::seconds kSilenceLimit{12};

// How long closing waits for the data channels' closing handshakes.
constexpr std::chrono::milliseconds kCloseGrace{500};

// Completes once every channel reported closed, or when the time is up: a channel that never
// reports closed cannot hold the caller. It resumes from the event loop, never from inside a
// channel's signal.
QCoro::Task<void> closedOrTimeUp(std::vector<std::shared_ptr<GstDataChannel>> channels,
                                 std::chrono::milliseconds limit) {
    // The reference stays valid across the wait because the parameter lives in the coroutine's
    // frame. With no channels this is true at once, so the caller does not wait at all.
    const auto allClosed = [&channels] {
        return std::ranges::all_of(channels, [](const auto& channel) {
            return channel->state() == DataChannelState::closed;
        });
    };
    if (allClosed()) {
        co_return;
    }
    Completion closed;
    // The connections end with it, before the Completion they complete.
    const QObject watch;
    for (const auto& channel : channels) {
        QObject::connect(channel.get(), &DataChannel::stateChanged, &watch, [&] {
            // Each change looks at all channels again, so the order of closing does not matter: of
            // three channels the first two leave this false and the third completes the wait.
            if (allClosed()) {
                closed.complete();
            }
        });
    }
    co_await closed.wait(limit);
}

}  // namespace

std::shared_ptr<GstPeerConnection> GstPeerConnection::create(
    const PeerConnectionConfiguration& configuration) {
    const GstIceServers servers = gstIceServers(configuration.iceServers);
    gst::ensureInitialized();
    GstElement* const webrtc = gst::makeElement("webrtcbin");
    gst::ObjectPtr<GstElement> pipeline(
        GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    gst_bin_add(GST_BIN(pipeline.get()), webrtc);
    g_signal_connect(pipeline.get(), "deep-element-added", G_CALLBACK(configureAddedElement),
                     nullptr);
    // Unified plan is all webrtcbin speaks.
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
                 kJitterLatencyMs, nullptr);
    if (servers.stunServer) {
        g_object_set(webrtc, "stun-server", servers.stunServer->toUtf8().constData(), nullptr);
    }
    for (const QString& turn : servers.turnServers) {
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
        if (!added) {
            // The URI holds the credential: it is never shown.
            throw ArgumentError(QStringLiteral("iceServers"),
                                QStringLiteral("The WebRTC library refused a TURN server."));
        }
    }
    std::shared_ptr<GstPeerConnection> peer(new GstPeerConnection(pipeline.release(), webrtc));
    peer->_start();
    return peer;
}

GstPeerConnection::GstPeerConnection(GstElement* pipeline, GstElement* webrtc)
    : _pipeline(pipeline), _webrtc(webrtc) {
    _silenceCheck.setInterval(std::chrono::seconds(1));
    connect(&_silenceCheck, &QTimer::timeout, this, &GstPeerConnection::_checkSilence);
}

// Covers a connection dropped without close or release; after either of them the pipeline is
// already null. No signal is emitted from here.
GstPeerConnection::~GstPeerConnection() {
    _stopPipeline();
}

void GstPeerConnection::_start() {
    const auto self = shared_from_this();
    // All handlers are in place before the pipeline plays, so the first notifications are not
    // lost. _stopPipeline disconnects these same five functions by name: one added here must be
    // added there too.
    gst::connectWeak(_webrtc, "on-ice-candidate", G_CALLBACK(_onIceCandidate), self);
    gst::connectWeak(_webrtc, "notify::ice-gathering-state", G_CALLBACK(_onGatheringState), self);
    gst::connectWeak(_webrtc, "notify::connection-state", G_CALLBACK(_onConnectionState), self);
    gst::connectWeak(_webrtc, "on-data-channel", G_CALLBACK(_onDataChannel), self);
    gst::connectWeak(_webrtc, "pad-added", G_CALLBACK(_onPadAdded), self);
    const gst::ObjectPtr<GstBus> bus(gst_element_get_bus(_pipeline.get()));
    // The handler holds a weak pointer, since a shared one would let the connection, its pipeline
    // and the bus keep one another alive. The last argument deletes that pointer when the handler
    // is replaced.
    gst_bus_set_sync_handler(
        bus.get(), _onBusMessage, new std::weak_ptr<GstPeerConnection>(self),
        [](gpointer data) { delete static_cast<std::weak_ptr<GstPeerConnection>*>(data); });
    _tuneIceAgent();
    // Only an outright failure counts. An asynchronous change is accepted here, and an error that
    // comes later reaches _onBusMessage.
    if (gst_element_set_state(_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        _stopPipeline();
        throw StateError(QStringLiteral("The WebRTC connection could not start."));
    }
}

void GstPeerConnection::_tuneIceAgent() {
    GObject* ice = nullptr;
    g_object_get(_webrtc, "ice-agent", &ice, nullptr);
    if (!ice) {
        return;
    }
    GObject* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
        g_object_get(ice, "agent", &agent, nullptr);
    }
    if (agent) {
        const auto has = [agent](const char* name) {
            return g_object_class_find_property(G_OBJECT_GET_CLASS(agent), name) != nullptr;
        };
        // Keepalives as checks that expect an answer: a peer that vanished without a word is
        // then reported failed by the library too, in the end, instead of staying connected.
        if (has("keepalive-conncheck")) {
            g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
        }
        // Checks paced at the shortest interval ICE allows rather than the library's 20 ms: each
        // step of the checks and of the nomination waits for the next tick.
        if (has("stun-pacing-timer")) {
            g_object_set(agent, "stun-pacing-timer", kIceCheckPacingMs, nullptr);
        }
        g_object_unref(agent);
    }
    gst_object_unref(ice);
}

// Run on entry, and again after each wait for a promise, because close or release may have run
// meanwhile. _closed is set before the pipeline goes, so calls made while close waits for its
// channels are refused as well.
void GstPeerConnection::_requireOpen() const {
    gst::assertUiThread();
    if (_closed || !_pipeline) {
        throw StateError(QStringLiteral("The peer connection is closed."));
    }
}

QCoro::Task<std::shared_ptr<DataChannel>> GstPeerConnection::createDataChannel(
    QString label, DataChannelInit init) {
    _requireOpen();
    // A negotiated channel is not announced to the other side; both ends open it themselves and
    // meet by the agreed id, so it cannot be left open.
    if (init.negotiated && !init.id) {
        throw ArgumentError(QStringLiteral("id"),
                            QStringLiteral("A negotiated data channel needs a stream id."));
    }
    GstStructure* const options =
        gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, init.ordered ? TRUE : FALSE,
                          "protocol", G_TYPE_STRING, init.protocol.toUtf8().constData(),
                          "negotiated", G_TYPE_BOOLEAN, init.negotiated ? TRUE : FALSE, nullptr);
    // This limit and the next are left out of the options when unset, so that webrtcbin's own
    // defaults apply.
    if (init.maxPacketLifeTime) {
        gst_structure_set(options, "max-packet-lifetime", G_TYPE_INT, *init.maxPacketLifeTime,
                          nullptr);
    }
    if (init.maxRetransmits) {
        gst_structure_set(options, "max-retransmits", G_TYPE_INT, *init.maxRetransmits, nullptr);
    }
    // An in-band channel's stream is left to webrtcbin, which picks it by the DTLS role once that
    // is known: a fixed id could collide with a stream the other side opens.
    if (init.negotiated) {
        gst_structure_set(options, "id", G_TYPE_INT, *init.id, nullptr);
    }
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(_webrtc, "create-data-channel", label.toUtf8().constData(), options,
                          &channel);
    // The signal does not take the options over. They are freed before the check, so that a
    // refusal does not leak them.
    gst_structure_free(options);
    if (!channel) {
        throw StateError(QStringLiteral("The WebRTC library refused the data channel."));
    }
    // _keep stores only a weak pointer; the caller's share is what keeps the channel alive.
    const std::shared_ptr<DataChannel> created = _keep(GstDataChannel::adopt(channel));
    co_return created;
}

std::shared_ptr<GstDataChannel> GstPeerConnection::_keep(std::shared_ptr<GstDataChannel> channel) {
    // Dropped channels are swept out at each addition, so the list does not grow with every
    // channel ever opened: after ten that are gone, adding an eleventh leaves one entry.
    std::erase_if(_channels, [](const auto& weak) { return weak.expired(); });
    _channels.push_back(channel);
    return channel;
}

QCoro::Task<void> GstPeerConnection::addTransceiver(QString kind, TransceiverDirection direction) {
    _requireOpen();
    // Kinds are matched exactly, in lower case: "Video" ends in the ArgumentError.
    const bool video = kind == QLatin1String("video");
    if (!video && kind != QLatin1String("audio")) {
        throw ArgumentError(QStringLiteral("kind"), QStringLiteral("Unknown media kind."), kind);
    }
    GstCaps* const caps = gst_caps_from_string(video ? gst::kVideoRtpCaps : gst::kAudioRtpCaps);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(_webrtc, "add-transceiver", gst::directionOf(direction), caps,
                          &transceiver);
    // The signal borrows the caps, so they are released here whether or not a transceiver came
    // back.
    gst_caps_unref(caps);
    if (!transceiver) {
        throw StateError(QStringLiteral("The WebRTC library refused the transceiver."));
    }
    // Retransmission requests recover lost packets without waiting for the next key picture.
    g_object_set(transceiver, "do-nack", TRUE, nullptr);
    // Gives back the reference the signal returned; webrtcbin holds its own.
    gst_object_unref(transceiver);
    co_return;
}

QCoro::Task<std::shared_ptr<RtpSender>> GstPeerConnection::addTrack(
    std::shared_ptr<MediaStreamTrack> track, std::shared_ptr<MediaStream>) {
    _requireOpen();
    // The cast gives null for a track of another class and for a null track, so both are refused
    // the same way.
    const auto capture = std::dynamic_pointer_cast<GstCaptureTrack>(track);
    if (!capture) {
        throw ArgumentError(QStringLiteral("track"),
                            QStringLiteral("Only this facility's screen captures can be sent."));
    }
    auto branch = std::make_unique<GstSendBranch>(capture, _webrtc);
    const std::shared_ptr<RtpSender> result = branch->sender();
    // The branch belongs to the connection, not to the caller: it stays until _stopPipeline clears
    // the list, even if the returned sender is dropped.
    _sending.push_back(std::move(branch));
    co_return result;
}

QCoro::Task<SessionDescription> GstPeerConnection::createOffer() {
    const SessionDescription offer = co_await _describe("create-offer", "offer", SdpType::offer);
    co_return offer;
}

QCoro::Task<SessionDescription> GstPeerConnection::createAnswer() {
    const SessionDescription answer =
        co_await _describe("create-answer", "answer", SdpType::answer);
    co_return answer;
}

QCoro::Task<SessionDescription> GstPeerConnection::_describe(const char* signal, const char* field,
                                                             SdpType type) {
    const auto self = shared_from_this();
    _requireOpen();
    GstElement* const webrtc = _webrtc;
    const std::function<void(GstPromise*)> start = [webrtc, signal](GstPromise* promise) {
        g_signal_emit_by_name(webrtc, signal, nullptr, promise);
    };
    const gst::PromiseOutcome outcome = co_await gst::awaitPromise(start);
    _requireOpen();
    if (const auto error = gst::replyError(outcome)) {
        throw StateError(error->message);
    }
    GstWebRTCSessionDescription* description = nullptr;
    if (outcome.reply) {
        gst_structure_get(outcome.reply.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                          &description, nullptr);
    }
    if (!description) {
        throw StateError(QStringLiteral("The WebRTC library made no session description."));
    }
    const SessionDescription result{gst::withDtlsFingerprint(gst::sdpText(description->sdp)), type};
    gst_webrtc_session_description_free(description);
    co_return result;
}

QCoro::Task<void> GstPeerConnection::setLocalDescription(SessionDescription description) {
    co_await _applyDescription("set-local-description", description);
}

QCoro::Task<void> GstPeerConnection::setRemoteDescription(SessionDescription description) {
    co_await _applyDescription("set-remote-description", description);
    // Reached only when the description was accepted, so after a refusal of the first one
    // addCandidate still throws. _remoteMids is filled by then.
    _remoteDescriptionSet = true;
}

QCoro::Task<void> GstPeerConnection::_applyDescription(const char* signal,
                                                       SessionDescription description) {
    const auto self = shared_from_this();
    _requireOpen();
    GstSDPMessage* const message = gst::parseSdp(description.sdp);
    // Read before the new description takes the message over and becomes responsible for freeing
    // it.
    const QStringList mids = gst::mediaIdsOf(message);
    GstWebRTCSessionDescription* const parsed = gst_webrtc_session_description_new(
        description.type == SdpType::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER,
        message);
    GstElement* const webrtc = _webrtc;
    const std::function<void(GstPromise*)> start = [webrtc, signal, parsed](GstPromise* promise) {
        g_signal_emit_by_name(webrtc, signal, parsed, promise);
    };
    const gst::PromiseOutcome outcome = co_await gst::awaitPromise(start);
    // The signal only borrows the description. It is freed before the checks below, each of which
    // may throw.
    gst_webrtc_session_description_free(parsed);
    _requireOpen();
    if (const auto error = gst::replyError(outcome)) {
        // Told apart so that the caller can distinguish text that cannot be read from a
        // description that does not fit the present state.
        if (error->isSyntaxError) {
            throw FormatError(error->message);
        }
        throw StateError(error->message);
    }
    // Replaced only after success, so a refused remote description leaves the earlier ids, and
    // with them the candidate lookup, as they were.
    if (qstrcmp(signal, "set-remote-description") == 0) {
        _remoteMids = mids;
    }
}

QCoro::Task<void> GstPeerConnection::addCandidate(IceCandidate candidate) {
    _requireOpen();
    // Without the remote description there are no media ids to place the candidate by.
    if (!_remoteDescriptionSet) {
        throw StateError(QStringLiteral("A candidate arrived before the remote description."));
    }
    QString text = candidate.candidate.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        // The end of the other side's candidates: libnice keeps checking what it has.
        co_return;
    }
    // Takes the SDP attribute form as well: "a=candidate:1 ..." becomes "candidate:1 ...".
    if (text.startsWith(QLatin1String("a="))) {
        text = text.mid(2);
    }
    // A given line index wins, and the media id is looked up only in its absence. With remote ids
    // "video" and "data", an sdpMid of "data" gives 1; an unknown id leaves the index empty and
    // ends in the FormatError.
    std::optional<int> index = candidate.sdpMLineIndex;
    if (!index && candidate.sdpMid) {
        const qsizetype found = _remoteMids.indexOf(*candidate.sdpMid);
        if (found >= 0) {
            index = static_cast<int>(found);
        }
    }
    // With two media sections, 0 and 1 pass and 2 is refused. The negative case must be caught
    // before the cast to guint, which would turn -1 into a huge index.
    if (!text.startsWith(QLatin1String("candidate:")) || !index || *index < 0 ||
        *index >= _remoteMids.size()) {
        throw FormatError(QStringLiteral("The ICE candidate is malformed."));
    }
    g_signal_emit_by_name(_webrtc, "add-ice-candidate", static_cast<guint>(*index),
                          text.toUtf8().constData());
    co_return;
}

QCoro::Task<void> GstPeerConnection::close() {
    const auto self = shared_from_this();
    // A second call returns at once, even while the first is still waiting for its channels.
    if (_closed) {
        co_return;
    }
    // Set before the wait: new requests are refused and posted events dropped from now on, while
    // the pipeline keeps running because the closing handshakes travel through it.
    _closed = true;
    co_await _closeChannels();
    _stopPipeline();
    // Channels that did not close in time, or were not yet open, are marked closed here, after the
    // transport has gone.
    for (const auto& weak : _channels) {
        if (const auto channel = weak.lock()) {
            channel->markClosed();
        }
    }
    // Set directly, since _changeState ignores both the closed state and any change once _closed
    // is set.
    _state = PeerConnectionState::closed;
    emit connectionStateChanged(PeerConnectionState::closed);
}

QCoro::Task<void> GstPeerConnection::_closeChannels() {
    const auto self = shared_from_this();
    // Only open channels are closed and waited for. The grace is one limit for all of them
    // together: five silent channels hold the caller for 500 ms, not 2500.
    std::vector<std::shared_ptr<GstDataChannel>> open;
    for (const auto& weak : _channels) {
        if (const auto channel = weak.lock();
            channel && channel->state() == DataChannelState::open) {
            open.push_back(channel);
            co_await channel->close();
        }
    }
    // The closing handshake tells the other side at once, where a silent teardown would leave it
    // waiting for its ICE checks to fail; a link that is already gone gets a short grace only.
    co_await closedOrTimeUp(std::move(open), kCloseGrace);
}

QCoro::Task<void> GstPeerConnection::release() {
    const auto self = shared_from_this();
    // The abrupt end: no closing handshake, no markClosed on the channels and no state signal,
    // unlike close.
    _closed = true;
    _stopPipeline();
    _channels.clear();
    co_return;
}

void GstPeerConnection::_stopPipeline() {
    _silenceCheck.stop();
    _sending.clear();  // the captures stop feeding the branches first
    if (!_pipeline) {
        return;
    }
    for (const auto handler :
         {G_CALLBACK(_onIceCandidate), G_CALLBACK(_onGatheringState),
          G_CALLBACK(_onConnectionState), G_CALLBACK(_onDataChannel), G_CALLBACK(_onPadAdded)}) {
        g_signal_handlers_disconnect_matched(_webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(handler), nullptr);
    }
    gst_element_set_state(_pipeline.get(), GST_STATE_NULL);
    const gst::ObjectPtr<GstBus> bus(gst_element_get_bus(_pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    _webrtc = nullptr;
    _pipeline.reset();
    gst::returnFreedMemory();
}

void GstPeerConnection::_changeState(PeerConnectionState state) {
    if (_closed || state == _state || state == PeerConnectionState::closed) {
        return;
    }
    _state = state;
    if (state == PeerConnectionState::connected) {
        for (const auto& branch : _sending) {
            branch->requestKeyFrame();
        }
        if (!_receipts.watching()) {
            _receipts.watch(_webrtc);
            _silenceCheck.start();
        }
    }
    emit connectionStateChanged(state);
}

void GstPeerConnection::_checkSilence() {
    if (!_closed && _state == PeerConnectionState::connected &&
        _receipts.silence() > kSilenceLimit) {
        _changeState(PeerConnectionState::failed);
    }
}

void GstPeerConnection::_onIceCandidate(GstElement* webrtc, guint index, gchar* text,
                                        gpointer data) {
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc, "local-description", &local, nullptr);
    // Copied out now: the text belongs to the signal and is valid only during this call.
    IceCandidate candidate{QString::fromUtf8(text), gst::mediaIdOf(local, index),
                           static_cast<int>(index)};
    if (local) {
        gst_webrtc_session_description_free(local);
    }
    gst::postToUi(gst::ownerOf<GstPeerConnection>(data),
                  [candidate = std::move(candidate)](GstPeerConnection& self) {
                      // Checked on the UI thread, where _gatheringEnded is also set, so no
                      // candidate follows the end marker.
                      if (!self._closed && !self._gatheringEnded) {
                          emit self.iceCandidateFound(candidate);
                      }
                  });
}

void GstPeerConnection::_onGatheringState(GObject* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
        return;
    }
    gst::postToUi(gst::ownerOf<GstPeerConnection>(data), [](GstPeerConnection& self) {
        // exchange returns the old value: the first completion sees false and emits, a repeated
        // one sees true and stays silent. The empty candidate is the end marker, the counterpart
        // of the blank text addCandidate accepts.
        if (!self._closed && !std::exchange(self._gatheringEnded, true)) {
            emit self.iceCandidateFound(IceCandidate{});
        }
    });
}

void GstPeerConnection::_onConnectionState(GObject* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    // The notification carries no value, so the state is read here and mapped to a plain value for
    // the UI thread.
    g_object_get(webrtc, "connection-state", &state, nullptr);
    const PeerConnectionState mapped = gst::connectionStateOf(state);
    gst::postToUi(gst::ownerOf<GstPeerConnection>(data),
                  [mapped](GstPeerConnection& self) { self._changeState(mapped); });
}

void GstPeerConnection::_onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    // Adopted here, on the streaming thread that announced it, so that no message that follows
    // the announcement is missed; the object then lives on the UI thread.
    const std::shared_ptr<GstDataChannel> adopted =
        GstDataChannel::adopt(GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel)));
    // A QObject can be moved only from the thread it lives on, which is this one, so the move
    // comes before the object is posted.
    if (QCoreApplication* const application = QCoreApplication::instance()) {
        adopted->moveToThread(application->thread());
    }
    gst::postToUi(gst::ownerOf<GstPeerConnection>(data), [adopted](GstPeerConnection& self) {
        // If the connection closed in the meantime, the channel goes with this lambda's share of
        // it.
        if (!self._closed) {
            emit self.dataChannelReceived(self._keep(adopted));
        }
    });
}

void GstPeerConnection::_onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data) {
    // Sink pads, through which media is sent, are announced by the same signal; received media
    // comes out of source pads.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) {
        return;
    }
    if (!GstReceiveBranch::carriesVp8(pad)) {
        qWarning() << "Received media other than VP8 video is ignored.";
        return;
    }
    std::shared_ptr<GstVideoFrameHub> hub;
    try {
        // Linked here on the streaming thread and not from the UI thread, since packets pushed
        // into a pad with no peer would be lost. The failure ends in a log line because an
        // exception must not unwind through GLib's C code.
        hub = GstReceiveBranch::decodeVideo(webrtc, pad);
    } catch (const StateError& error) {
        qWarning() << "Received video cannot be decoded:" << error.message();
        return;
    }
    gst::postToUi(gst::ownerOf<GstPeerConnection>(data), [hub](GstPeerConnection& self) {
        if (self._closed) {
            return;
        }
        const auto track = std::make_shared<GstRemoteVideoTrack>(hub);
        // Each received track is wrapped in a new stream of its own.
        const auto stream =
            std::make_shared<GstMediaStream>(QList<std::shared_ptr<MediaStreamTrack>>{track});
        emit self.trackReceived(TrackEvent{track, {stream}});
    });
}

// A sync handler runs on the thread that posts the message, so the failure is handed to the UI
// thread like the other events.
GstBusSyncReply GstPeerConnection::_onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        qWarning() << "WebRTC pipeline failed:" << (error ? error->message : "unknown error");
        g_clear_error(&error);
        gst::postToUi(
            *static_cast<std::weak_ptr<GstPeerConnection>*>(data),
            [](GstPeerConnection& self) { self._changeState(PeerConnectionState::failed); });
    }
    // Nobody pops this bus; dropping keeps it from growing. A dropped message is the handler's
    // to free, and it holds its source element.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

}  // namespace norvu
