// One WebRTC peer connection of a session: negotiates by offer and answer, trickles ICE
// candidates, carries the session's data channels and media, and reports its life as signals.
#pragma once

#include "platform/webrtc_data_channel.h"
#include "platform/webrtc_media_stream.h"
#include "platform/webrtc_rtp_sender.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace norvu {

// new_ because "new" is reserved.
enum class PeerConnectionState { new_, connecting, connected, disconnected, failed, closed };

enum class TransceiverDirection { sendReceive, sendOnly, receiveOnly, inactive };

enum class SdpType { offer, answer };

struct SessionDescription {
    QString sdp;
    SdpType type = SdpType::offer;

    bool operator==(const SessionDescription&) const = default;
};

// A local candidate as found, or a remote one as received. A found candidate without text marks
// the end of gathering.
struct IceCandidate {
    std::optional<QString> candidate;
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;

    bool operator==(const IceCandidate&) const = default;
};

// A remote track and the streams the other side sent it in (possibly none).
struct TrackEvent {
    std::shared_ptr<MediaStreamTrack> track;
    QList<std::shared_ptr<MediaStream>> streams;
};

// Objects are handed out as shared pointers: the caller may compare them for identity and keep
// them for as long as it needs. Calls come from the UI thread, and every signal is emitted there:
// an implementation whose library reports on other threads re-posts each event to the UI thread
// first, and keeps itself alive while it emits, because a handler may drop the last reference.
class PeerConnection : public QObject {
    Q_OBJECT

  public:
    ~PeerConnection() override = default;

    // Throws StateError when the connection is closed or the library refuses the channel.
    virtual QCoro::Task<std::shared_ptr<DataChannel>> createDataChannel(QString label,
                                                                        DataChannelInit init) = 0;
    // kind is "video" or "audio". Throws StateError when the connection is closed.
    virtual QCoro::Task<void> addTransceiver(QString kind, TransceiverDirection direction) = 0;
    // Sends the track as part of the stream. Throws StateError when the connection is closed.
    virtual QCoro::Task<std::shared_ptr<RtpSender>> addTrack(
        std::shared_ptr<MediaStreamTrack> track, std::shared_ptr<MediaStream> stream) = 0;
    // Without constraints. Throw StateError when the negotiation state does not allow it.
    virtual QCoro::Task<SessionDescription> createOffer() = 0;
    virtual QCoro::Task<SessionDescription> createAnswer() = 0;
    // Throw FormatError for SDP the library cannot parse, StateError when the description does
    // not fit the negotiation state.
    virtual QCoro::Task<void> setLocalDescription(SessionDescription description) = 0;
    virtual QCoro::Task<void> setRemoteDescription(SessionDescription description) = 0;
    // Throws StateError before a remote description is set, FormatError for a malformed one.
    virtual QCoro::Task<void> addCandidate(IceCandidate candidate) = 0;
    // Ends the connection; it then reports closed, and so do its data channels. May fail.
    virtual QCoro::Task<void> close() = 0;
    // Frees the library's resources; the connection must not be used afterwards. May fail.
    virtual QCoro::Task<void> release() = 0;

  signals:
    void iceCandidateFound(IceCandidate candidate);
    void connectionStateChanged(PeerConnectionState state);
    // A channel the other side opened.
    void dataChannelReceived(std::shared_ptr<DataChannel> channel);
    void trackReceived(TrackEvent event);
};

}  // namespace norvu
