#include "platform/gst_media_stream.h"

namespace norvu {

QCoro::Task<void> GstMediaStream::release() {
    const QList<std::shared_ptr<MediaStreamTrack>> tracks = std::exchange(_tracks, {});
    for (const auto& track : tracks) {
        co_await track->stop();
    }
}

}  // namespace norvu
