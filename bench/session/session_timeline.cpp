#include "session_timeline.h"

#include "base/broker_protocol.h"
#include "base/json_codec.h"

#include <algorithm>

namespace norvu::bench {

void SessionTimeline::start() {
    _events.clear();
    _clock.start();
}

// Marks made before the first start() are dropped, since the clock is not yet valid. Only the
// first occurrence counts: an event marked at 40 ms and again at 90 ms stays at 40.
void SessionTimeline::mark(const QString& event) {
    if (_clock.isValid() && !_events.contains(event)) {
        _events.insert(event, _clock.elapsed());
    }
}

std::optional<qint64> SessionTimeline::at(const QString& event) const {
    const auto found = _events.constFind(event);
    return found == _events.cend() ? std::nullopt : std::optional<qint64>(*found);
}

QString SessionTimeline::latest() const {
    // Dereferencing a QMap iterator gives the value, so this compares times, not names: with
    // "connected" at 120 and "sent offer" at 80 it finds "connected". Of equal times, the name
    // that sorts first wins.
    const auto last = std::max_element(_events.cbegin(), _events.cend());
    return last == _events.cend() ? QStringLiteral("none")
                                  : QStringLiteral("%1 at %2 ms").arg(last.key()).arg(last.value());
}

namespace {

// Empty for text that is no JSON object or has no recognised type; all such messages then share
// one event per direction, the bare "sent " or "received ".
QString messageType(const QString& text) {
    const std::optional<QCborMap> message = decodeJsonObject(text.toUtf8());
    const std::optional<wire::MessageType> type = message ? wire::typeOf(*message) : std::nullopt;
    return type ? wire::typeName(*type) : QString();
}

class TracedChannel : public WebSocketChannel {
  public:
    TracedChannel(std::unique_ptr<WebSocketChannel> inner,
                  std::shared_ptr<SessionTimeline> timeline)
        : _inner(std::move(inner)), _timeline(std::move(timeline)) {
        connect(_inner.get(), &WebSocketChannel::opened, this, &WebSocketChannel::opened);
        connect(_inner.get(), &WebSocketChannel::failed, this, &WebSocketChannel::failed);
        connect(_inner.get(), &WebSocketChannel::ended, this, &WebSocketChannel::ended);
        connect(_inner.get(), &WebSocketChannel::textReceived, this, [this](const QString& text) {
            // Marked before the signal goes on, because a directly connected receiver may answer
            // within the emit, and its "sent" mark must not come before this one.
            _timeline->mark(QStringLiteral("received ") + messageType(text));
            emit textReceived(text);
        });
    }

    void open(const QUrl& url) override { _inner->open(url); }
    bool isOpen() const override { return _inner->isOpen(); }
    void sendText(const QString& text) override {
        _timeline->mark(QStringLiteral("sent ") + messageType(text));
        _inner->sendText(text);
    }
    QCoro::Task<void> close() override { return _inner->close(); }

  private:
    std::unique_ptr<WebSocketChannel> _inner;
    std::shared_ptr<SessionTimeline> _timeline;
};

class TracedWebRtc : public WebRtcFacility {
  public:
    TracedWebRtc(std::shared_ptr<WebRtcFacility> inner, std::shared_ptr<SessionTimeline> timeline)
        : _inner(std::move(inner)), _timeline(std::move(timeline)) {}

    QCoro::Task<std::shared_ptr<PeerConnection>> createPeerConnection(
        PeerConnectionConfiguration configuration) override {
        const std::shared_ptr<PeerConnection> peer =
            co_await _inner->createPeerConnection(std::move(configuration));
        // The handlers live as long as the peer connection, so they hold the timeline weakly and
        // do nothing once it is gone. They are attached before the peer is returned, so the caller
        // cannot start using it unobserved.
        const std::weak_ptr<SessionTimeline> timeline = _timeline;
        QObject::connect(peer.get(), &PeerConnection::connectionStateChanged, peer.get(),
                         [timeline](PeerConnectionState state) {
                             if (const auto line = timeline.lock();
                                 line && state == PeerConnectionState::connected) {
                                 line->mark(QStringLiteral("connected"));
                             }
                         });
        QObject::connect(peer.get(), &PeerConnection::trackReceived, peer.get(), [timeline] {
            if (const auto line = timeline.lock()) {
                line->mark(QStringLiteral("track"));
            }
        });
        co_return peer;
    }

    QCoro::Task<std::shared_ptr<MediaStream>> getDisplayMedia(
        DisplayMediaRequest request) override {
        return _inner->getDisplayMedia(std::move(request));
    }
    void cancelDisplayMedia() override { _inner->cancelDisplayMedia(); }

    std::shared_ptr<VideoRenderer> createVideoRenderer() override {
        return _inner->createVideoRenderer();
    }
    void prepareForSession() override { _inner->prepareForSession(); }

  private:
    std::shared_ptr<WebRtcFacility> _inner;
    std::shared_ptr<SessionTimeline> _timeline;
};

}  // namespace

WebSocketChannelFactory tracedChannelFactory(WebSocketChannelFactory inner,
                                             std::shared_ptr<SessionTimeline> timeline) {
    // Each call makes a fresh inner channel, owned by its wrapper, while all the wrappers share
    // the one timeline.
    return [inner = std::move(inner), timeline = std::move(timeline)] {
        return std::unique_ptr<WebSocketChannel>(
            std::make_unique<TracedChannel>(inner(), timeline));
    };
}

std::shared_ptr<WebRtcFacility> tracedWebRtc(std::shared_ptr<WebRtcFacility> inner,
                                             std::shared_ptr<SessionTimeline> timeline) {
    return std::make_shared<TracedWebRtc>(std::move(inner), std::move(timeline));
}

}  // namespace norvu::bench
