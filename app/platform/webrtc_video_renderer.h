// Turns a received video stream into pictures for the remote view, and tells the size of the
// picture so that pointer positions can be mapped onto the remote screen.
#pragma once

#include "platform/webrtc_media_stream.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>

#include <memory>

namespace norvu {

// What a renderer received since its source was set.
struct VideoRendererStatistics {
    qint64 framesDecoded = 0;
    qint64 bytesReceived = 0;  // encoded media, before decoding
    bool operator==(const VideoRendererStatistics&) const = default;
};

// Used on the UI thread only; frameChanged is emitted there.
class VideoRenderer : public QObject {
    Q_OBJECT

  public:
    ~VideoRenderer() override = default;

    // Must complete before the first setSource. May fail.
    virtual QCoro::Task<void> initialize() = 0;
    // Shows the stream's video; null shows nothing.
    virtual void setSource(std::shared_ptr<MediaStream> stream) = 0;
    // The received picture in pixels; 0 while unknown or without a source.
    virtual int videoWidth() const = 0;
    virtual int videoHeight() const = 0;
    // The latest picture, upright and unmirrored; null before the first or without a source.
    virtual QImage currentFrame() const = 0;
    virtual VideoRendererStatistics statistics() const = 0;
    // Frees the library's resources; the renderer must not be used afterwards. May fail.
    virtual QCoro::Task<void> release() = 0;

  signals:
    // A new picture is ready; its size may differ from the last one's.
    void frameChanged();
};

}  // namespace norvu
