/*
 * Plays WebRTC inside one process: no media or network is involved, and two peer connections find
 * each other through a marker line in their session descriptions. Operations go through a shared
 * script, which logs a line of text for them and, for most, may throw a failure queued by the
 * test. State changes at once, but what a peer would hear about comes through post(), from the
 * event loop. Once both sides hold both descriptions and each other's candidate, _connectIfReady()
 * wires them, then mirrors data channels and tracks onto the other side. Nothing connects unless
 * the test or client carries descriptions and candidates across.
 */
#include "support/fake_webrtc.h"

#include "base/failures.h"

#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <type_traits>

namespace norvu::test {
namespace {

const QSize screenSize(1920, 1080);
const QSize noPicture(0, 0);
// Written by _sdp() and searched for by FakeWebRtcNetwork::peerNamedIn(), which share this
// constant so that the two cannot drift apart.
const QString peerMarker = QStringLiteral("a=x-fake-peer:");

// Runs the event on the object from the event loop, keeping the object alive while it runs;
// nothing happens when the object is gone by then.
template <typename T>
void post(T& object, std::type_identity_t<std::function<void(T&)>> event) {
    // The call is queued even on the same thread, so the caller finishes its own step first, and
    // events posted to one object run in the order posted. The object must be owned by a
    // shared_ptr: otherwise weak_from_this() is empty and the event is silently skipped. Capturing
    // the weak pointer keeps a queued event from prolonging the object's life.
    QMetaObject::invokeMethod(
        &object,
        [weak = object.weak_from_this(), event = std::move(event)] {
            if (const auto self = weak.lock()) {
                event(*self);
            }
        },
        Qt::QueuedConnection);
}

QString typeName(SdpType type) {
    return type == SdpType::offer ? QStringLiteral("offer") : QStringLiteral("answer");
}

// The spelling used in script lines, and so in failNext() prefixes; sdpDirection() gives the SDP
// spelling, "sendrecv" for "sendReceive". With no default label, a compiler can warn about an
// enumerator that is not handled.
QString directionName(TransceiverDirection direction) {
    switch (direction) {
        case TransceiverDirection::sendReceive:
            return QStringLiteral("sendReceive");
        case TransceiverDirection::sendOnly:
            return QStringLiteral("sendOnly");
        case TransceiverDirection::receiveOnly:
            return QStringLiteral("receiveOnly");
        case TransceiverDirection::inactive:
            return QStringLiteral("inactive");
    }
    return {};
}

QString sdpDirection(TransceiverDirection direction) {
    switch (direction) {
        case TransceiverDirection::sendReceive:
            return QStringLiteral("sendrecv");
        case TransceiverDirection::sendOnly:
            return QStringLiteral("sendonly");
        case TransceiverDirection::receiveOnly:
            return QStringLiteral("recvonly");
        case TransceiverDirection::inactive:
            return QStringLiteral("inactive");
    }
    return {};
}

QString degradationName(DegradationPreference preference) {
    switch (preference) {
        case DegradationPreference::balanced:
            return QStringLiteral("balanced");
        case DegradationPreference::maintainFramerate:
            return QStringLiteral("maintainFramerate");
        case DegradationPreference::maintainResolution:
            return QStringLiteral("maintainResolution");
        case DegradationPreference::disabled:
            return QStringLiteral("disabled");
    }
    return {};
}

// Carries no line break at its end, since _sdp() joins the sections with them. For "audio" and
// "recvonly" it gives an m=audio line followed by a=recvonly.
QString mediaSection(const QString& kind, const QString& direction) {
    return QStringLiteral("m=%1 9 UDP/TLS/RTP/SAVPF 96\r\na=%2").arg(kind, direction);
}

// "setParameters [scale=2 fps=20 bitrate=2500000] degradation=maintainFramerate"
QString describe(const RtpSendParameters& parameters) {
    QString line = QStringLiteral("setParameters");
    // One bracket per encoding, in order. Unset values are left out, so an encoding with nothing
    // set still shows as "[]" and the number of encodings stays visible.
    for (const RtpEncodingParameters& encoding : parameters.encodings) {
        QStringList values;
        if (encoding.scaleResolutionDownBy) {
            values << "scale=" + QString::number(*encoding.scaleResolutionDownBy);
        }
        if (encoding.maxFramerate) {
            values << "fps=" + QString::number(*encoding.maxFramerate);
        }
        if (encoding.maxBitrate) {
            values << "bitrate=" + QString::number(*encoding.maxBitrate);
        }
        line += " [" + values.join(' ') + "]";
    }
    if (parameters.degradationPreference) {
        line += " degradation=" + degradationName(*parameters.degradationPreference);
    }
    return line;
}

// "getDisplayMedia audio=false frameRate=20"
QString describe(const DisplayMediaRequest& request) {
    QString line = QStringLiteral("getDisplayMedia audio=%1")
                       .arg(request.audio ? QStringLiteral("true") : QStringLiteral("false"));
    if (request.frameRate) {
        line += " frameRate=" + QString::number(*request.frameRate);
    }
    return line;
}

// "addCandidate 0 audio", "addCandidate none 0", "addCandidate end-of-candidates"
QString describe(const IceCandidate& candidate) {
    // A candidate without text marks the end of candidates, whatever its mid and index hold.
    if (!candidate.candidate) {
        return QStringLiteral("addCandidate end-of-candidates");
    }
    const QString index = candidate.sdpMLineIndex ? QString::number(*candidate.sdpMLineIndex)
                                                  : QStringLiteral("none");
    return QStringLiteral("addCandidate %1 %2")
        .arg(index, candidate.sdpMid.value_or(QStringLiteral("none")));
}

// A null track, or one that is not a FakeMediaStreamTrack, counts as having no picture.
QSize frameSizeOf(const std::shared_ptr<MediaStreamTrack>& track) {
    const auto fake = std::dynamic_pointer_cast<FakeMediaStreamTrack>(track);
    return fake ? fake->frameSize() : noPicture;
}

}  // namespace

// Each entry fails one call, so queue the same prefix twice to fail two. "setRemoteDescription"
// hits the next description of either type, "setRemoteDescription answer" only an answer. The
// failure must not be null, as it is rethrown.
void FakeWebRtcScript::failNext(QString prefix, std::exception_ptr failure) {
    _failures.append({std::move(prefix), std::move(failure)});
}

// A FakeRtpSender reads these while it is constructed, so set them before the addTrack() that
// should see them.
void FakeWebRtcScript::setSenderParameters(RtpSendParameters parameters) {
    _senderParameters = std::move(parameters);
}

void FakeWebRtcScript::record(QString line) {
    _calls.append(std::move(line));
}

// The oldest matching entry wins, not the longest: with "set" queued before "setParameters", a
// setParameters line uses up "set" first.
void FakeWebRtcScript::throwIfScripted(const QString& line) {
    const auto scripted = std::find_if(_failures.begin(), _failures.end(), [&](const auto& entry) {
        return line.startsWith(entry.first);
    });
    if (scripted != _failures.end()) {
        // Copied out because erasing invalidates the iterator, and erased before the throw so that
        // the next matching call succeeds.
        const std::exception_ptr failure = scripted->second;
        _failures.erase(scripted);
        std::rethrow_exception(failure);
    }
}

// Logging comes first, so a call that fails still appears in the log. Callers run this before
// touching their own state, so a scripted failure leaves them unchanged.
void FakeWebRtcScript::call(QString line) {
    record(line);
    throwIfScripted(line);
}

// The map holds weak pointers: a connection that is gone is simply not found any more. The ID must
// be the one the connection writes into its SDP.
void FakeWebRtcNetwork::add(int id, const std::shared_ptr<FakePeerConnection>& peer) {
    _peers.insert(id, peer);
}

std::shared_ptr<FakePeerConnection> FakeWebRtcNetwork::peerNamedIn(const QString& sdp) const {
    // In multiline mode $ matches before the \n, which leaves the \r of a CRLF line to be matched
    // explicitly. A line ending in ":7\r" thus yields 7.
    static const QRegularExpression marker(
        "^" + QRegularExpression::escape(peerMarker) + "(\\d+)\\r?$",
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = marker.match(sdp);
    // Null when the text has no marker, the ID is unknown or the connection no longer exists.
    return match.hasMatch() ? _peers.value(match.captured(1).toInt()).lock() : nullptr;
}

FakeMediaStreamTrack::FakeMediaStreamTrack(std::shared_ptr<FakeWebRtcScript> script, QString kind,
                                           QSize frameSize)
    : _script(std::move(script)), _kind(std::move(kind)), _frameSize(frameSize) {}

// Never suspends, so the track is already stopped when the call returns its task. A scripted
// failure leaves it running and is thrown where the task is awaited. The other fakes' coroutines
// work the same way, except a held getDisplayMedia().
QCoro::Task<void> FakeMediaStreamTrack::stop() {
    _script->call("stop " + _kind);
    _stopped = true;
    co_return;
}

FakeMediaStream::FakeMediaStream(std::shared_ptr<FakeWebRtcScript> script,
                                 QList<std::shared_ptr<MediaStreamTrack>> tracks)
    : _script(std::move(script)), _tracks(std::move(tracks)) {}

// Marks only the stream; its tracks are not stopped and need their own stop().
QCoro::Task<void> FakeMediaStream::release() {
    _script->call(QStringLiteral("release stream"));
    _released = true;
    co_return;
}

// The last initializer reads the member _script, as the parameter has been moved from by then;
// _script must therefore stay declared before _parameters.
FakeRtpSender::FakeRtpSender(std::shared_ptr<FakeWebRtcScript> script,
                             std::shared_ptr<MediaStreamTrack> track,
                             std::shared_ptr<MediaStream> stream)
    : _script(std::move(script)),
      _track(std::move(track)),
      _stream(std::move(stream)),
      _parameters(_script->senderParameters()) {}

QCoro::Task<void> FakeRtpSender::setParameters(RtpSendParameters parameters) {
    _script->call(describe(parameters));
    _parameters = parameters;
    co_return;
}

FakeDataChannel::FakeDataChannel(std::shared_ptr<FakeWebRtcScript> script, QString label,
                                 DataChannelInit init, DataChannelState state)
    : _script(std::move(script)), _label(std::move(label)), _init(std::move(init)), _state(state) {}

// Each end refers to the other weakly, so the pair forms no ownership cycle and either end may go
// first.
void FakeDataChannel::pair(const std::shared_ptr<FakeDataChannel>& first,
                           const std::shared_ptr<FakeDataChannel>& second) {
    first->_peer = second;
    second->_peer = first;
}

QCoro::Task<void> FakeDataChannel::send(QString text) {
    _script->call("send " + text);
    // Checked after logging: a send on a channel that is not open shows in the script's log but
    // not among the sent texts.
    if (_state != DataChannelState::open) {
        throw StateError(QStringLiteral("The data channel is not open."));
    }
    _sentTexts.append(text);
    if (const auto peer = _peer.lock()) {
        post<FakeDataChannel>(*peer, [text](FakeDataChannel& receiver) {
            // Checked when the event runs, not when the text was sent: a receiver that starts
            // closing in between loses the text.
            if (receiver._state == DataChannelState::open) {
                receiver.deliverText(text);
            }
        });
    }
    co_return;
}

QCoro::Task<void> FakeDataChannel::close() {
    _script->call("close channel " + _label);
    _shutDownBothEnds();
    co_return;
}

// The state is stored before the signal, so a handler that asks the channel sees the new value.
// Nothing filters repeats: setting the same state twice signals twice.
void FakeDataChannel::changeState(DataChannelState state) {
    _state = state;
    emit stateChanged(state);
}

// Signals at once and whatever the channel's state, unlike a text from send(), which arrives
// through the event loop.
void FakeDataChannel::deliverText(QString text) {
    emit messageReceived(DataChannelMessage{false, std::move(text), {}});
}

void FakeDataChannel::deliverBytes(QByteArray data) {
    emit messageReceived(DataChannelMessage{true, {}, std::move(data)});
}

// The guard lets both ends, and both connections, shut a channel down while "closed" is signalled
// once. The step to closing is silent: only closed emits stateChanged, later.
void FakeDataChannel::_shutDown() {
    if (_state == DataChannelState::closing || _state == DataChannelState::closed) {
        return;
    }
    _state = DataChannelState::closing;
    post<FakeDataChannel>(
        *this, [](FakeDataChannel& channel) { channel.changeState(DataChannelState::closed); });
}

// A channel closed before the event runs is no longer connecting, so it cannot spring open again.
void FakeDataChannel::_openLater() {
    post<FakeDataChannel>(*this, [](FakeDataChannel& channel) {
        if (channel._state == DataChannelState::connecting) {
            channel.changeState(DataChannelState::open);
        }
    });
}

// Calls the peer's _shutDown() rather than this method, which would bounce back and forth between
// the ends.
void FakeDataChannel::_shutDownBothEnds() {
    _shutDown();
    if (const auto peer = _peer.lock()) {
        peer->_shutDown();
    }
}

FakePeerConnection::FakePeerConnection(std::shared_ptr<FakeWebRtcScript> script,
                                       std::shared_ptr<FakeWebRtcNetwork> network, int id,
                                       PeerConnectionConfiguration configuration)
    : _script(std::move(script)),
      _network(std::move(network)),
      _id(id),
      _configuration(std::move(configuration)) {}

QCoro::Task<std::shared_ptr<DataChannel>> FakePeerConnection::createDataChannel(
    QString label, DataChannelInit init) {
    _script->call("createDataChannel " + label);
    _requireUsable();
    // All data channels share one application section, so only the first adds it: two channels and
    // one track make two sections.
    if (_created.isEmpty()) {
        _sections.append(QStringLiteral("m=application 9 UDP/DTLS/SCTP webrtc-datachannel"));
    }
    auto channel =
        std::make_shared<FakeDataChannel>(_script, label, init, DataChannelState::connecting);
    _created.append(channel);
    // Channels created before the wiring are carried over by _connectIfReady(); one created later
    // has to cross here. Either way it is first kept in _created, which _closeNow() goes through.
    if (const auto other = _other.lock(); other && _wired) {
        _sendChannelAcross(channel, *other);
    }
    co_return channel;
}

QCoro::Task<void> FakePeerConnection::addTransceiver(QString kind, TransceiverDirection direction) {
    _script->call(QStringLiteral("addTransceiver %1 %2").arg(kind, directionName(direction)));
    _requireUsable();
    _sections.append(mediaSection(kind, sdpDirection(direction)));
    co_return;
}

// The track must not be null, but the stream may be: the track then arrives on the other side
// without a stream. Every call adds its own section, even if a transceiver of that kind exists.
QCoro::Task<std::shared_ptr<RtpSender>> FakePeerConnection::addTrack(
    std::shared_ptr<MediaStreamTrack> track, std::shared_ptr<MediaStream> stream) {
    _script->call("addTrack " + track->kind());
    _requireUsable();
    _sections.append(mediaSection(track->kind(), QStringLiteral("sendrecv")));
    auto sender = std::make_shared<FakeRtpSender>(_script, track, stream);
    _senders.append(sender);
    co_return sender;
}

QCoro::Task<SessionDescription> FakePeerConnection::createOffer() {
    _script->call(QStringLiteral("createOffer"));
    _requireUsable();
    co_return SessionDescription{_sdp(), SdpType::offer};
}

QCoro::Task<SessionDescription> FakePeerConnection::createAnswer() {
    _script->call(QStringLiteral("createAnswer"));
    _requireUsable();
    // Applying the answer locally returns the negotiation to stable, so a second answer needs a
    // new remote offer.
    if (_negotiation != Negotiation::haveRemoteOffer) {
        throw StateError(QStringLiteral("There is no remote offer to answer."));
    }
    co_return SessionDescription{_sdp(), SdpType::answer};
}

// The checks come before anything is stored, so a rejected description changes nothing. Creating
// an offer or answer does not move the negotiation; applying it here does.
QCoro::Task<void> FakePeerConnection::setLocalDescription(SessionDescription description) {
    _script->call("setLocalDescription " + typeName(description.type));
    _requireUsable();
    _requireValidSdp(description);
    _advanceNegotiation(description.type, true);
    _local = description;
    _findCandidates();
    _connectIfReady();
    co_return;
}

QCoro::Task<void> FakePeerConnection::setRemoteDescription(SessionDescription description) {
    _script->call("setRemoteDescription " + typeName(description.type));
    _requireUsable();
    _requireValidSdp(description);
    _advanceNegotiation(description.type, false);
    _remote = description;
    // Looked up again for each remote description; without a known marker there is no other side,
    // and the connection never gets wired.
    _other = _network->peerNamedIn(description.sdp);
    _connectIfReady();
    co_return;
}

QCoro::Task<void> FakePeerConnection::addCandidate(IceCandidate candidate) {
    _script->call(describe(candidate));
    _requireUsable();
    if (!_remote) {
        throw StateError(QStringLiteral("The remote description is not set."));
    }
    // The end marker has no text and passes unchecked. A real candidate needs the "candidate:"
    // prefix and at least one of mid and index.
    if (candidate.candidate && (!candidate.candidate->startsWith(QLatin1String("candidate:")) ||
                                (!candidate.sdpMid && !candidate.sdpMLineIndex))) {
        throw FormatError(QStringLiteral("The ICE candidate is not valid."));
    }
    _addedCandidates.append(candidate);
    _connectIfReady();
    co_return;
}

// Closing again is logged but has no further effect.
QCoro::Task<void> FakePeerConnection::close() {
    _script->call(QStringLiteral("close peerConnection"));
    if (_closed) {
        co_return;
    }
    _closeNow();
    // Not _postState(), which drops its event once _closed is set and would swallow this one.
    post<FakePeerConnection>(
        *this, [](FakePeerConnection& peer) { peer.changeState(PeerConnectionState::closed); });
}

// Unlike close(), this signals no closed state for the connection, though its channels still shut
// down and a wired peer still hears of the disconnection.
QCoro::Task<void> FakePeerConnection::release() {
    _script->call(QStringLiteral("release peerConnection"));
    if (!_closed) {
        _closeNow();
    }
    _released = true;
    co_return;
}

void FakePeerConnection::emitIceCandidate(IceCandidate candidate) {
    emit iceCandidateFound(std::move(candidate));
}

void FakePeerConnection::changeState(PeerConnectionState state) {
    _state = state;
    emit connectionStateChanged(state);
}

// Signals before returning, without the event loop. The channel has no peer, so texts sent on it
// are only recorded; it is kept in _arrived so that closing the connection shuts it too.
std::shared_ptr<FakeDataChannel> FakePeerConnection::deliverDataChannel(QString label,
                                                                        DataChannelState state) {
    auto channel =
        std::make_shared<FakeDataChannel>(_script, std::move(label), DataChannelInit{}, state);
    _arrived.append(channel);
    emit dataChannelReceived(channel);
    return channel;
}

// The stream is returned in either case; with inStream false the event just does not mention it,
// as for a track sent without a stream.
std::shared_ptr<FakeMediaStream> FakePeerConnection::deliverVideoTrack(bool inStream) {
    const auto track =
        std::make_shared<FakeMediaStreamTrack>(_script, QStringLiteral("video"), screenSize);
    auto stream =
        std::make_shared<FakeMediaStream>(_script, QList<std::shared_ptr<MediaStreamTrack>>{track});
    TrackEvent event{track, {}};
    if (inStream) {
        event.streams.append(stream);
    }
    emit trackReceived(event);
    return stream;
}

void FakePeerConnection::_requireUsable() const {
    // Tested first because release() also closes: the other order would report every released
    // connection as merely closed.
    if (_released) {
        throw StateError(QStringLiteral("The peer connection was released."));
    }
    if (_closed) {
        throw StateError(QStringLiteral("The peer connection is closed."));
    }
}

// An offer may be repeated by the side that made it, and only the opposite side may answer. A
// local offer moves stable to haveLocalOffer; a remote answer, for which "answered" is
// haveLocalOffer, moves it back. An offer against the other side's pending offer throws, as does
// an answer without one.
void FakePeerConnection::_advanceNegotiation(SdpType type, bool local) {
    const Negotiation waiting = local ? Negotiation::haveLocalOffer : Negotiation::haveRemoteOffer;
    const Negotiation answered = local ? Negotiation::haveRemoteOffer : Negotiation::haveLocalOffer;
    if (type == SdpType::offer &&
        (_negotiation == Negotiation::stable || _negotiation == waiting)) {
        _negotiation = waiting;
    } else if (type == SdpType::answer && _negotiation == answered) {
        _negotiation = Negotiation::stable;
    } else {
        throw StateError(QStringLiteral("The description does not fit the negotiation state."));
    }
}

void FakePeerConnection::_requireValidSdp(const SessionDescription& description) const {
    if (!description.sdp.startsWith(QLatin1String("v=0"))) {
        throw FormatError(QStringLiteral("The session description is not valid."));
    }
}

// A readable picture of what this side set up, naming the connection so the other can find it.
QString FakePeerConnection::_sdp() const {
    QStringList lines{QStringLiteral("v=0"), QStringLiteral("o=- %1 2 IN IP4 127.0.0.1").arg(_id),
                      QStringLiteral("s=-"), QStringLiteral("t=0 0"),
                      peerMarker + QString::number(_id)};
    // The sections are there to be read: tracks and channels cross by way of _senders and
    // _created, never by parsing this text.
    lines += _sections;
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Depends on the ID alone, so _readyFor() can work out what the other side announced. Connection 3
// gives "candidate:3" with port 50003.
QString FakePeerConnection::_foundCandidate() const {
    return QStringLiteral("candidate:%1 1 udp 2122260223 192.0.2.1 %2 typ host")
        .arg(_id)
        .arg(50000 + _id);
}

void FakePeerConnection::_findCandidates() {
    // Once per connection: applying a later local description does not announce candidates again.
    if (std::exchange(_candidatesFound, true)) {
        return;
    }
    const IceCandidate found{_foundCandidate(), QStringLiteral("0"), 0};
    // The real candidate goes first, then an empty one as the end marker; posting keeps that order
    // and lets setLocalDescription() finish before either is heard.
    for (const IceCandidate& candidate : {found, IceCandidate{}}) {
        post<FakePeerConnection>(*this, [candidate](FakePeerConnection& peer) {
            if (!peer._closed) {
                peer.emitIceCandidate(candidate);
            }
        });
    }
}

// Judges one side only. With IDs 1 and 2, connection 1 is ready when it has both descriptions, the
// remote one names 2, and the exact candidate text of 2 was added; any other candidate is stored
// but does not count.
bool FakePeerConnection::_readyFor(const FakePeerConnection& other) const {
    const QString othersCandidate = other._foundCandidate();
    return !_closed && _local && _remote && _other.lock().get() == &other &&
           std::any_of(
               _addedCandidates.begin(), _addedCandidates.end(),
               [&](const IceCandidate& added) { return added.candidate == othersCandidate; });
}

// Called after each description and candidate, as any of them may be the last piece, on either
// side. Whichever side completes the exchange wires both, and _wired keeps that from happening
// twice.
void FakePeerConnection::_connectIfReady() {
    const auto other = _other.lock();
    if (_wired || !other || !_readyFor(*other) || !other->_readyFor(*this)) {
        return;
    }
    // The states are posted before channels and tracks, so each side hears "connected" before
    // anything arrives.
    for (FakePeerConnection* side : {this, other.get()}) {
        side->_wired = true;
        side->_postState(PeerConnectionState::connecting);
        side->_postState(PeerConnectionState::connected);
    }
    for (const auto& channel : _created) {
        _sendChannelAcross(channel, *other);
    }
    for (const auto& channel : other->_created) {
        other->_sendChannelAcross(channel, *this);
    }
    // Tracks cross only here, so they must be added before the connections are wired; channels may
    // also follow later.
    _sendTracksAcross(*other);
    other->_sendTracksAcross(*this);
}

void FakePeerConnection::_postState(PeerConnectionState state) {
    post<FakePeerConnection>(*this, [state](FakePeerConnection& peer) {
        // Checked when the event runs, so a state still queued when the connection closes is
        // dropped.
        if (!peer._closed) {
            peer.changeState(state);
        }
    });
}

void FakePeerConnection::_sendChannelAcross(const std::shared_ptr<FakeDataChannel>& channel,
                                            FakePeerConnection& remote) {
    // Negotiated channels are not announced, as in WebRTC, where each side creates its own. A
    // channel closed before the wiring does not cross either.
    if (channel->init().negotiated || channel->state() != DataChannelState::connecting) {
        return;
    }
    auto arrival = std::make_shared<FakeDataChannel>(remote._script, channel->label(),
                                                     channel->init(), DataChannelState::open);
    FakeDataChannel::pair(channel, arrival);
    remote._arrived.append(arrival);
    // Posted before the announcement, so the creator's end is open by the time the remote side
    // hears of the channel and a text sent in reply is not lost.
    channel->_openLater();
    post<FakePeerConnection>(remote, [arrival](FakePeerConnection& peer) {
        if (!peer._closed) {
            emit peer.dataChannelReceived(arrival);
        }
    });
}

// Each sent track arrives as a new track, in one arriving stream per stream it was sent in.
void FakePeerConnection::_sendTracksAcross(FakePeerConnection& remote) const {
    // Tracks are grouped first because a stream takes its full track list when built. Audio and
    // video sent in one stream give two events that share a single new stream holding both tracks.
    // The source pointers serve only as keys.
    QList<std::pair<std::shared_ptr<MediaStreamTrack>, const MediaStream*>> arrivals;
    std::map<const MediaStream*, QList<std::shared_ptr<MediaStreamTrack>>> tracksBySource;
    for (const auto& sender : _senders) {
        const auto track = std::make_shared<FakeMediaStreamTrack>(
            remote._script, sender->track()->kind(), frameSizeOf(sender->track()));
        arrivals.append({track, sender->stream().get()});
        if (sender->stream()) {
            tracksBySource[sender->stream().get()].append(track);
        }
    }
    std::map<const MediaStream*, std::shared_ptr<MediaStream>> streams;
    for (const auto& [source, tracks] : tracksBySource) {
        streams[source] = std::make_shared<FakeMediaStream>(remote._script, tracks);
    }
    // Goes through the list rather than the map, whose order follows pointer values, so tracks
    // arrive in the order they were added.
    for (const auto& [track, source] : arrivals) {
        TrackEvent event{track, {}};
        if (source) {
            event.streams.append(streams[source]);
        }
        post<FakePeerConnection>(remote, [event](FakePeerConnection& peer) {
            if (!peer._closed) {
                emit peer.trackReceived(event);
            }
        });
    }
}

// Setting _closed first makes events already queued for this connection drop out. The other side
// becomes disconnected, not closed: it still has to close itself.
void FakePeerConnection::_closeNow() {
    _closed = true;
    for (const auto& channel : _created + _arrived) {
        channel->_shutDownBothEnds();
    }
    if (const auto other = _other.lock(); other && _wired) {
        other->_postState(PeerConnectionState::disconnected);
    }
}

FakeVideoRenderer::FakeVideoRenderer(std::shared_ptr<FakeWebRtcScript> script)
    : _script(std::move(script)) {}

QCoro::Task<void> FakeVideoRenderer::initialize() {
    _script->call(QStringLiteral("initialize renderer"));
    _initialized = true;
    co_return;
}

// Recorded without consulting the queued failures, so failNext() cannot make it throw. The same
// goes for prepareForSession(), cancelDisplayMedia() and createVideoRenderer().
void FakeVideoRenderer::setSource(std::shared_ptr<MediaStream> stream) {
    _script->record(stream ? QStringLiteral("setSource stream") : QStringLiteral("setSource none"));
    _source = std::move(stream);
}

QCoro::Task<void> FakeVideoRenderer::release() {
    _script->call(QStringLiteral("release renderer"));
    _released = true;
    co_return;
}

// Only the size carries meaning: a black frame as large as the track's picture, or a null image
// when there is nothing to show.
QImage FakeVideoRenderer::currentFrame() const {
    const QSize size = _frameSize();
    if (size.isEmpty()) {
        return {};
    }
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(Qt::black);
    return frame;
}

QSize FakeVideoRenderer::_frameSize() const {
    if (!_initialized || !_source) {
        return noPicture;
    }
    // The first video track decides, even if it has no picture and a later one does.
    for (const auto& track : _source->tracks()) {
        if (track->kind() == QLatin1String("video")) {
            return frameSizeOf(track);
        }
    }
    return noPicture;
}

FakeWebRtcFacility::FakeWebRtcFacility(std::shared_ptr<FakeWebRtcNetwork> network)
    : _network(std::move(network)) {}

QCoro::Task<std::shared_ptr<PeerConnection>> FakeWebRtcFacility::createPeerConnection(
    PeerConnectionConfiguration configuration) {
    _script->call(
        QStringLiteral("createPeerConnection iceServers=%1").arg(configuration.iceServers.size()));
    // Taken after the scripted failure had its chance, so a failed creation registers nothing.
    // Connections from two facilities can meet only if both were given the same network.
    const int id = _network->newPeerId();
    auto peer = std::make_shared<FakePeerConnection>(_script, _network, id, configuration);
    _network->add(id, peer);
    _peers.append(peer);
    co_return peer;
}

QCoro::Task<std::shared_ptr<MediaStream>> FakeWebRtcFacility::getDisplayMedia(
    DisplayMediaRequest request) {
    const QString line = describe(request);
    // Recorded before the hold, so a test can see the pending request, while failures and track
    // kinds are read after it and may still be set meanwhile. The local copy of the hold keeps it
    // alive once releaseDisplayMedia() has cleared the member.
    _script->record(line);
    if (const auto hold = _displayHold) {
        co_await hold->wait(std::chrono::hours(24));
    }
    _script->throwIfScripted(line);
    QList<std::shared_ptr<MediaStreamTrack>> tracks;
    for (const QString& kind : _displayKinds) {
        const QSize size = kind == QLatin1String("video") ? screenSize : noPicture;
        tracks.append(std::make_shared<FakeMediaStreamTrack>(_script, kind, size));
    }
    auto stream = std::make_shared<FakeMediaStream>(_script, tracks);
    _displays.append(stream);
    co_return stream;
}

void FakeWebRtcFacility::prepareForSession() {
    _script->record(QStringLiteral("prepareForSession"));
}

// Only recorded: a held request goes on waiting until releaseDisplayMedia().
void FakeWebRtcFacility::cancelDisplayMedia() {
    _script->record(QStringLiteral("cancelDisplayMedia"));
}

std::shared_ptr<VideoRenderer> FakeWebRtcFacility::createVideoRenderer() {
    _script->record(QStringLiteral("createVideoRenderer"));
    auto renderer = std::make_shared<FakeVideoRenderer>(_script);
    _renderers.append(renderer);
    return renderer;
}

void FakeWebRtcFacility::failNext(QString prefix, std::exception_ptr failure) {
    _script->failNext(std::move(prefix), std::move(failure));
}

void FakeWebRtcFacility::setSenderParameters(RtpSendParameters parameters) {
    _script->setSenderParameters(std::move(parameters));
}

void FakeWebRtcFacility::setDisplayMediaKinds(QStringList kinds) {
    _displayKinds = std::move(kinds);
}

void FakeWebRtcFacility::holdDisplayMedia() {
    // An existing hold is kept, since requests already waiting on it would miss the release if it
    // were replaced.
    if (!_displayHold) {
        _displayHold = std::make_shared<Completion>();
    }
}

void FakeWebRtcFacility::releaseDisplayMedia() {
    // Cleared before completing, so a request made by a resumed waiter is not caught by the old
    // hold. Without a hold this does nothing.
    if (const auto hold = std::exchange(_displayHold, nullptr)) {
        hold->complete();
    }
}

}  // namespace norvu::test
