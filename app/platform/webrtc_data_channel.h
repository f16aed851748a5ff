// A WebRTC data channel: ordered text messages between the two sides of a peer connection, and
// its life from connecting to closed. The session's control commands travel on one of these.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace norvu {

enum class DataChannelState { connecting, open, closing, closed };

// How a channel delivers: ordering, retransmission limits (none when absent), sub-protocol and
// out-of-band negotiation. The id is the stream a negotiated channel must use; for a channel
// announced in-band the library chooses, so the two sides never pick the same stream.
struct DataChannelInit {
    bool ordered = true;
    std::optional<int> maxPacketLifeTime;  // milliseconds
    std::optional<int> maxRetransmits;
    QString protocol;
    bool negotiated = false;
    std::optional<int> id;

    bool operator==(const DataChannelInit&) const = default;
};

// One received message: text, or bytes when isBinary.
struct DataChannelMessage {
    bool isBinary = false;
    QString text;
    QByteArray data;

    bool operator==(const DataChannelMessage&) const = default;
};

// Signals are emitted on the UI thread only; an implementation fed from another thread re-posts
// each event first, and keeps itself alive while it emits, because a handler may drop the last
// reference to the channel.
class DataChannel : public QObject {
    Q_OBJECT

  public:
    ~DataChannel() override = default;

    virtual QString label() const = 0;
    virtual DataChannelState state() const = 0;
    // Completes once the text was handed to the transport. Throws StateError when the channel is
    // not open or the library refuses the message.
    virtual QCoro::Task<void> send(QString text) = 0;
    // Starts closing; the state then moves to closed. May fail.
    virtual QCoro::Task<void> close() = 0;

  signals:
    void stateChanged(DataChannelState state);
    void messageReceived(DataChannelMessage message);
};

}  // namespace norvu
