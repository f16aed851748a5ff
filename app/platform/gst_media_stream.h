// A group of tracks of the GStreamer facility: a capture's, or what arrived from the other side.
// Releasing it stops its tracks.
#pragma once

#include "platform/webrtc_media_stream.h"

namespace norvu {

class GstMediaStream final : public MediaStream {
  public:
    explicit GstMediaStream(QList<std::shared_ptr<MediaStreamTrack>> tracks)
        : _tracks(std::move(tracks)) {}

    QList<std::shared_ptr<MediaStreamTrack>> tracks() const override { return _tracks; }
    QCoro::Task<void> release() override;

  private:
    QList<std::shared_ptr<MediaStreamTrack>> _tracks;
};

}  // namespace norvu
