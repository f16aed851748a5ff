// A remote device that accepts control, for tests: it registers with a broker as a host,
// answers the challenge for its password, answers the offer with a video source of its own,
// announces remote control with every command, records the commands it receives and answers
// pastes. It approves every request that proves the password.
#pragma once

#include "platform/webrtc_facility.h"
#include "services/signaling_client.h"

#include <QCborMap>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace norvu::test {

class TestPeer : public QObject {
    Q_OBJECT

  public:
    TestPeer(QString deviceId, QString password, std::shared_ptr<WebRtcFacility> webRtc);
    ~TestPeer() override;

    // Completes once the broker accepted the registration.
    QCoro::Task<void> connectTo(QUrl broker);

    const QString& deviceId() const { return _deviceId; }
    // Every valid control message received, as decoded, in arrival order.
    const QList<QCborMap>& commands() const { return _commands; }
    bool channelOpen() const { return _channel && _channel->state() == DataChannelState::open; }
    void setAcceptsPastes(bool accepts) { _acceptsPastes = accepts; }

  signals:
    void commandReceived(const QCborMap& command);
    // A viewer's control channel opened, and remote control was announced on it.
    void channelOpened();

  private:
    QCoro::Task<void> _handle(QCborMap message);
    QCoro::Task<void> _answer(QString offerSdp);
    QCoro::Task<void> _addCandidate(IceCandidate candidate);
    void _adopt(std::shared_ptr<DataChannel> channel);
    void _receive(const DataChannelMessage& message);
    void _send(QCborMap message);
    QCoro::Task<void> _close();

    const QString _deviceId;
    const QString _password;
    const std::shared_ptr<WebRtcFacility> _webRtc;
    std::unique_ptr<SignalingClient> _signaling;
    std::optional<QString> _sessionId;
    QString _nonce;
    std::shared_ptr<PeerConnection> _peer;
    std::shared_ptr<MediaStream> _stream;
    std::shared_ptr<DataChannel> _channel;
    QList<IceCandidate> _pendingCandidates;
    bool _remoteDescriptionSet = false;
    bool _acceptsPastes = true;
    QList<QCborMap> _commands;
};

}  // namespace norvu::test
