/*
 * Carries pictures from a track's hub to the UI thread. setSource subscribes to the hub of the
 * stream's first GstRemoteVideoTrack; each notification then copies the hub's latest picture into
 * _frame and emits frameChanged. Changing the source, releasing and destroying all go through
 * _detach, which clears the hub's listener.
 */
#include "platform/gst_video_renderer.h"

#include "platform/gst_remote_video_track.h"
#include "platform/gst_runtime.h"

namespace norvu {

GstVideoRenderer::~GstVideoRenderer() {
    _detach();
}

QCoro::Task<void> GstVideoRenderer::initialize() {
    co_return;
}

void GstVideoRenderer::setSource(std::shared_ptr<MediaStream> stream) {
    gst::assertUiThread();
    _detach();
    const bool hadPicture = !_frame.isNull();
    _frame = QImage();
    if (stream) {
        for (const auto& track : stream->tracks()) {
            if (const auto remote = std::dynamic_pointer_cast<GstRemoteVideoTrack>(track)) {
                _hub = remote->hub();
                break;
            }
        }
    }
    if (_hub) {
        _baseline = _hub->statistics();
        const std::weak_ptr<GstVideoRenderer> weak = weak_from_this();
        _hub->setListener([weak] {
            // Held while it emits: a handler may drop the last other reference.
            if (const auto self = weak.lock()) {
                self->_showLatest();
            }
        });
    }
    // Emitted last, so that a handler already finds the old picture gone and the new source in
    // place.
    if (hadPicture) {
        emit frameChanged();
    }
}

VideoRendererStatistics GstVideoRenderer::statistics() const {
    if (!_hub) {
        return {};
    }
    const VideoRendererStatistics now = _hub->statistics();
    // With 500 frames counted when the source was set and 620 now, this reports 120.
    return {now.framesDecoded - _baseline.framesDecoded,
            now.bytesReceived - _baseline.bytesReceived};
}

QCoro::Task<void> GstVideoRenderer::release() {
    _detach();
    _frame = QImage();
    co_return;
}

void GstVideoRenderer::_detach() {
    // _hub is emptied first, so a repeated call finds nothing to detach.
    if (const auto hub = std::exchange(_hub, nullptr)) {
        hub->setListener({});
    }
    _baseline = {};
}

void GstVideoRenderer::_showLatest() {
    if (!_hub) {
        return;
    }
    QImage latest = _hub->latestFrame();
    // A hub without a picture leaves the current frame as it is.
    if (latest.isNull()) {
        return;
    }
    _frame = std::move(latest);
    emit frameChanged();
}

}  // namespace norvu
