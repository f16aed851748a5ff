// One session's peer connection: made on first use with fresh relay settings, remote candidates
// held back until the remote description is set, and the control channel. Once released it makes
// nothing more, and the events of its connection and channel reach nobody.
#pragma once

#include "base/broker_protocol.h"
#include "platform/webrtc_data_channel.h"
#include "platform/webrtc_peer_connection.h"
#include "services/session_context.h"

#include <QCborMap>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <memory>

namespace norvu {

class PeerLink : public QObject {
    Q_OBJECT

  public:
    explicit PeerLink(SessionContext context);
    ~PeerLink() override;
    PeerLink(const PeerLink&) = delete;
    PeerLink& operator=(const PeerLink&) = delete;

    // The connection, made on the first call; none once released, or when the link was released
    // while it was being made. Throws UnsupportedError without WebRTC.
    QCoro::Task<std::shared_ptr<PeerConnection>> connection();
    bool exists() const { return _peer != nullptr; }
    // Applied to the connection when there is one; the queued candidates follow.
    QCoro::Task<void> applyRemoteDescription(SessionDescription description);
    // The "webrtc.ice" message's candidate, added now or queued. Throws FormatError for a
    // malformed one; a message without a candidate object is ignored.
    QCoro::Task<void> addRemoteCandidate(QCborMap message);

    // The session's control channel: another label is refused, an earlier channel closed.
    void attachControlChannel(std::shared_ptr<DataChannel> channel);
    bool controlChannelOpen() const;
    // Throws the channel's error; false when there is no open channel.
    QCoro::Task<bool> sendControl(QString text);

    // Closes the channel and the connection; best effort.
    QCoro::Task<void> release();

  signals:
    // A local candidate, for a "webrtc.ice".
    void candidateFound(const wire::Candidate& candidate);
    // The connection failed (notifyRemote) or was closed.
    void connectionEnded(bool notifyRemote);
    void streamArrived(std::shared_ptr<MediaStream> stream);
    void controlChannelOpened();
    void controlChannelClosed();
    void controlMessage(const QString& text);

  private:
    void _installHandlers(const std::shared_ptr<PeerConnection>& peer);
    QCoro::Task<void> _drainPendingCandidates();

    SessionContext _context;
    std::shared_ptr<PeerConnection> _peer;
    std::shared_ptr<DataChannel> _channel;
    QList<IceCandidate> _pendingCandidates;
    bool _remoteDescriptionSet = false;
    bool _released = false;
};

}  // namespace norvu
