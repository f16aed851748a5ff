// Fakes of the WebRTC facility for tests. Each facility records every call of its own and of the
// objects it made, as one readable line per call, and lets a test script the library's events
// and failures one by one. Peer connections of facilities that share a FakeWebRtcNetwork wire
// themselves to each other through the SDP they exchange, so two controllers can hold a whole
// session with fake media.
//
// Events a test scripts (emitIceCandidate, changeState, deliver...) are emitted at once. Events
// the fakes cause themselves (gathered candidates, a wired link, closing) are posted to the
// event loop, as a real library's would be.
#pragma once

#include "base/completion.h"
#include "platform/webrtc_facility.h"

#include <QHash>
#include <QList>
#include <QSize>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace norvu::test {

class FakePeerConnection;

// What one facility and its objects were asked to do, and what the test scripted for them:
// failures of particular calls and the parameters new senders start with.
class FakeWebRtcScript {
  public:
    const QStringList& calls() const { return _calls; }
    // The next call whose line starts with prefix fails with failure instead of doing its work.
    void failNext(QString prefix, std::exception_ptr failure);
    RtpSendParameters senderParameters() const { return _senderParameters; }
    void setSenderParameters(RtpSendParameters parameters);

    void record(QString line);
    // Throws, once, a failure scripted for the line.
    void throwIfScripted(const QString& line);
    // record, then throwIfScripted.
    void call(QString line);

  private:
    QStringList _calls;
    QList<std::pair<QString, std::exception_ptr>> _failures;
    // One encoding without values, as a library reports a new video sender.
    RtpSendParameters _senderParameters{{RtpEncodingParameters{}}, std::nullopt};
};

// Where fake peer connections of several facilities find each other. Every offer and answer a
// fake makes names its connection, so applying it as the remote description links the two.
class FakeWebRtcNetwork {
  public:
    int newPeerId() { return _nextPeerId++; }
    void add(int id, const std::shared_ptr<FakePeerConnection>& peer);
    // The live connection an SDP text names, if any.
    std::shared_ptr<FakePeerConnection> peerNamedIn(const QString& sdp) const;

  private:
    int _nextPeerId = 1;
    QHash<int, std::weak_ptr<FakePeerConnection>> _peers;
};

class FakeMediaStreamTrack final : public MediaStreamTrack {
  public:
    FakeMediaStreamTrack(std::shared_ptr<FakeWebRtcScript> script, QString kind, QSize frameSize);

    QString kind() const override { return _kind; }
    QCoro::Task<void> stop() override;

    // The picture size a renderer of this track reports; empty for sound.
    QSize frameSize() const { return _frameSize; }
    bool isStopped() const { return _stopped; }

  private:
    std::shared_ptr<FakeWebRtcScript> _script;
    QString _kind;
    QSize _frameSize;
    bool _stopped = false;
};

class FakeMediaStream final : public MediaStream {
  public:
    FakeMediaStream(std::shared_ptr<FakeWebRtcScript> script,
                    QList<std::shared_ptr<MediaStreamTrack>> tracks);

    QList<std::shared_ptr<MediaStreamTrack>> tracks() const override { return _tracks; }
    QCoro::Task<void> release() override;

    bool isReleased() const { return _released; }

  private:
    std::shared_ptr<FakeWebRtcScript> _script;
    QList<std::shared_ptr<MediaStreamTrack>> _tracks;
    bool _released = false;
};

class FakeRtpSender final : public RtpSender {
  public:
    FakeRtpSender(std::shared_ptr<FakeWebRtcScript> script, std::shared_ptr<MediaStreamTrack> track,
                  std::shared_ptr<MediaStream> stream);

    RtpSendParameters parameters() const override { return _parameters; }
    QCoro::Task<void> setParameters(RtpSendParameters parameters) override;

    const std::shared_ptr<MediaStreamTrack>& track() const { return _track; }
    const std::shared_ptr<MediaStream>& stream() const { return _stream; }

  private:
    std::shared_ptr<FakeWebRtcScript> _script;
    std::shared_ptr<MediaStreamTrack> _track;
    std::shared_ptr<MediaStream> _stream;
    RtpSendParameters _parameters;
};

class FakeDataChannel final : public DataChannel,
                              public std::enable_shared_from_this<FakeDataChannel> {
  public:
    FakeDataChannel(std::shared_ptr<FakeWebRtcScript> script, QString label, DataChannelInit init,
                    DataChannelState state);

    // From then on, what one sends the other receives, and closing one closes both.
    static void pair(const std::shared_ptr<FakeDataChannel>& first,
                     const std::shared_ptr<FakeDataChannel>& second);

    QString label() const override { return _label; }
    DataChannelState state() const override { return _state; }
    // Fails with StateError unless open.
    QCoro::Task<void> send(QString text) override;
    QCoro::Task<void> close() override;

    void changeState(DataChannelState state);
    void deliverText(QString text);
    void deliverBytes(QByteArray data);

    const DataChannelInit& init() const { return _init; }
    // The texts sent successfully, in order.
    const QStringList& sentTexts() const { return _sentTexts; }

  private:
    friend class FakePeerConnection;

    // Moves to closed (posted) unless already closing.
    void _shutDown();
    // Moves to open (posted) unless it has left connecting meanwhile.
    void _openLater();
    void _shutDownBothEnds();

    std::shared_ptr<FakeWebRtcScript> _script;
    QString _label;
    DataChannelInit _init;
    DataChannelState _state;
    std::weak_ptr<FakeDataChannel> _peer;
    QStringList _sentTexts;
};

// Wired (see the file comment) once both sides have set both descriptions and each has added a
// candidate the other found: both then report connecting and connected, every channel created
// on one side arrives on the other already open (and opens on its own side), and every track
// added on one side arrives on the other as a track event. Channels created afterwards cross at
// once; tracks added afterwards do not cross, as no renegotiation is modelled. A negotiated
// channel never crosses. Closing one side closes its channels on both sides and makes the other
// side report disconnected.
class FakePeerConnection final : public PeerConnection,
                                 public std::enable_shared_from_this<FakePeerConnection> {
  public:
    FakePeerConnection(std::shared_ptr<FakeWebRtcScript> script,
                       std::shared_ptr<FakeWebRtcNetwork> network, int id,
                       PeerConnectionConfiguration configuration);

    QCoro::Task<std::shared_ptr<DataChannel>> createDataChannel(QString label,
                                                                DataChannelInit init) override;
    QCoro::Task<void> addTransceiver(QString kind, TransceiverDirection direction) override;
    QCoro::Task<std::shared_ptr<RtpSender>> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                     std::shared_ptr<MediaStream> stream) override;
    QCoro::Task<SessionDescription> createOffer() override;
    // Fails with StateError without a remote offer.
    QCoro::Task<SessionDescription> createAnswer() override;
    // Both fail with FormatError unless the SDP starts with "v=0", and with StateError for an
    // answer without an offer or an offer while the other offer waits for its answer. Setting
    // the local description finds one host candidate and then the end of candidates.
    QCoro::Task<void> setLocalDescription(SessionDescription description) override;
    QCoro::Task<void> setRemoteDescription(SessionDescription description) override;
    // Fails with StateError without a remote description, with FormatError for a text that does
    // not start with "candidate:" or that has neither sdpMid nor sdpMLineIndex.
    QCoro::Task<void> addCandidate(IceCandidate candidate) override;
    QCoro::Task<void> close() override;
    // Closes too, without a closed event. Later calls but close and release fail with StateError.
    QCoro::Task<void> release() override;

    void emitIceCandidate(IceCandidate candidate);
    void changeState(PeerConnectionState state);
    std::shared_ptr<FakeDataChannel> deliverDataChannel(
        QString label, DataChannelState state = DataChannelState::connecting);
    // A remote video track of 1920 by 1080, in a stream of its own unless inStream is false;
    // gives that stream.
    std::shared_ptr<FakeMediaStream> deliverVideoTrack(bool inStream = true);

    const PeerConnectionConfiguration& configuration() const { return _configuration; }
    PeerConnectionState state() const { return _state; }
    const std::optional<SessionDescription>& localDescription() const { return _local; }
    const std::optional<SessionDescription>& remoteDescription() const { return _remote; }
    const QList<IceCandidate>& addedCandidates() const { return _addedCandidates; }
    // The channels created here, not those that arrived.
    const QList<std::shared_ptr<FakeDataChannel>>& dataChannels() const { return _created; }
    const QList<std::shared_ptr<FakeRtpSender>>& senders() const { return _senders; }
    bool isClosed() const { return _closed; }
    bool isReleased() const { return _released; }

  private:
    enum class Negotiation { stable, haveLocalOffer, haveRemoteOffer };

    void _requireUsable() const;
    // Moves to the negotiation state a description leads to, or throws StateError.
    void _advanceNegotiation(SdpType type, bool local);
    void _requireValidSdp(const SessionDescription& description) const;
    QString _sdp() const;
    QString _foundCandidate() const;
    void _findCandidates();
    bool _readyFor(const FakePeerConnection& other) const;
    void _connectIfReady();
    void _postState(PeerConnectionState state);
    void _sendChannelAcross(const std::shared_ptr<FakeDataChannel>& channel,
                            FakePeerConnection& remote);
    void _sendTracksAcross(FakePeerConnection& remote) const;
    void _closeNow();

    std::shared_ptr<FakeWebRtcScript> _script;
    std::shared_ptr<FakeWebRtcNetwork> _network;
    int _id;
    PeerConnectionConfiguration _configuration;
    PeerConnectionState _state = PeerConnectionState::new_;
    Negotiation _negotiation = Negotiation::stable;
    // The sections the SDP lists, in the order they were set up.
    QStringList _sections;
    std::optional<SessionDescription> _local;
    std::optional<SessionDescription> _remote;
    // The connection the remote description came from, when it is one of the network's.
    std::weak_ptr<FakePeerConnection> _other;
    bool _wired = false;
    bool _candidatesFound = false;
    QList<IceCandidate> _addedCandidates;
    QList<std::shared_ptr<FakeDataChannel>> _created;
    QList<std::shared_ptr<FakeDataChannel>> _arrived;
    QList<std::shared_ptr<FakeRtpSender>> _senders;
    bool _closed = false;
    bool _released = false;
};

class FakeVideoRenderer final : public VideoRenderer {
  public:
    explicit FakeVideoRenderer(std::shared_ptr<FakeWebRtcScript> script);

    QCoro::Task<void> initialize() override;
    void setSource(std::shared_ptr<MediaStream> stream) override;
    // The frame size of the source's first video track once initialised, otherwise 0.
    int videoWidth() const override { return _frameSize().width(); }
    int videoHeight() const override { return _frameSize().height(); }
    // A blank picture of the frame size once there is one.
    QImage currentFrame() const override;
    VideoRendererStatistics statistics() const override { return {}; }
    QCoro::Task<void> release() override;

    const std::shared_ptr<MediaStream>& source() const { return _source; }
    bool isReleased() const { return _released; }

  private:
    QSize _frameSize() const;

    std::shared_ptr<FakeWebRtcScript> _script;
    std::shared_ptr<MediaStream> _source;
    bool _initialized = false;
    bool _released = false;
};

class FakeWebRtcFacility final : public WebRtcFacility {
  public:
    explicit FakeWebRtcFacility(
        std::shared_ptr<FakeWebRtcNetwork> network = std::make_shared<FakeWebRtcNetwork>());

    QCoro::Task<std::shared_ptr<PeerConnection>> createPeerConnection(
        PeerConnectionConfiguration configuration) override;
    // Waits while held (the facility must outlive the wait); then fails when scripted, otherwise
    // gives a stream with a track of each kind set (a 1920 by 1080 video track by default).
    QCoro::Task<std::shared_ptr<MediaStream>> getDisplayMedia(DisplayMediaRequest request) override;
    // Recorded as "cancelDisplayMedia"; held requests stay held.
    void cancelDisplayMedia() override;
    std::shared_ptr<VideoRenderer> createVideoRenderer() override;
    // Recorded as "prepareForSession".
    void prepareForSession() override;

    const QStringList& calls() const { return _script->calls(); }
    void failNext(QString prefix, std::exception_ptr failure);
    void setSenderParameters(RtpSendParameters parameters);
    void setDisplayMediaKinds(QStringList kinds);
    // Requests made from now on wait until releaseDisplayMedia.
    void holdDisplayMedia();
    void releaseDisplayMedia();

    const QList<std::shared_ptr<FakePeerConnection>>& peerConnections() const { return _peers; }
    const QList<std::shared_ptr<FakeMediaStream>>& displayStreams() const { return _displays; }
    const QList<std::shared_ptr<FakeVideoRenderer>>& renderers() const { return _renderers; }

  private:
    std::shared_ptr<FakeWebRtcScript> _script = std::make_shared<FakeWebRtcScript>();
    std::shared_ptr<FakeWebRtcNetwork> _network;
    QStringList _displayKinds{QStringLiteral("video")};
    // Set while display media requests are held.
    std::shared_ptr<Completion> _displayHold;
    QList<std::shared_ptr<FakePeerConnection>> _peers;
    QList<std::shared_ptr<FakeMediaStream>> _displays;
    QList<std::shared_ptr<FakeVideoRenderer>> _renderers;
};

}  // namespace norvu::test
