// Turns a received video stream into pictures for the remote view, and tells the size of the
// picture so that pointer positions can be mapped onto the remote screen.
#pragma once

#include "platform/webrtc_media_stream.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace norvu {

// Used on the UI thread only.
class VideoRenderer {
  public:
    VideoRenderer() = default;
    virtual ~VideoRenderer() = default;
    VideoRenderer(const VideoRenderer&) = delete;
    VideoRenderer& operator=(const VideoRenderer&) = delete;

    // Must complete before the first setSource. May fail.
    virtual QCoro::Task<void> initialize() = 0;
    // Shows the stream's video; null shows nothing.
    virtual void setSource(std::shared_ptr<MediaStream> stream) = 0;
    // The received picture in pixels; 0 while unknown or without a source.
    virtual int videoWidth() const = 0;
    virtual int videoHeight() const = 0;
    // Frees the library's resources; the renderer must not be used afterwards. May fail.
    virtual QCoro::Task<void> release() = 0;
};

}  // namespace norvu
