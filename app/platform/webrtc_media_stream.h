// Media of the WebRTC facility: a stream and its tracks, as a screen capture produces them and as
// the remote side's video arrives. Whoever holds a stream may stop its tracks and release it; both
// are best effort, and a failure leaves nothing to clean up.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace norvu {

// One track of a stream. Shared: a stream, a sender and an event may hold the same track.
class MediaStreamTrack {
  public:
    MediaStreamTrack() = default;
    virtual ~MediaStreamTrack() = default;
    MediaStreamTrack(const MediaStreamTrack&) = delete;
    MediaStreamTrack& operator=(const MediaStreamTrack&) = delete;

    // "video" or "audio".
    virtual QString kind() const = 0;
    // Ends the track's media for good. May fail; a stopped track stays safe to hold.
    virtual QCoro::Task<void> stop() = 0;
};

// A group of tracks; the unit a renderer shows and a peer connection sends.
class MediaStream {
  public:
    MediaStream() = default;
    virtual ~MediaStream() = default;
    MediaStream(const MediaStream&) = delete;
    MediaStream& operator=(const MediaStream&) = delete;

    virtual QList<std::shared_ptr<MediaStreamTrack>> tracks() const = 0;
    // Frees the library's resources; the stream must not be used afterwards. May fail.
    virtual QCoro::Task<void> release() = 0;
};

}  // namespace norvu
