/*
 * Keeps the newest picture for readers and notifies a listener on the UI thread, merging bursts
 * into one notification.
 */
#include "platform/gst_video_frame_hub.h"

#include "platform/gst_runtime.h"

namespace norvu {

void GstVideoFrameHub::publish(QImage frame) {
    {
        const std::lock_guard lock(_mutex);
        _latest = std::move(frame);
    }
    // Three pictures published before the UI thread runs cause one call, and latestFrame then
    // returns the third.
    if (!_notificationPending.exchange(true)) {
        gst::postToUi(weak_from_this(), [](GstVideoFrameHub& hub) { hub._notifyListener(); });
    }
}

QImage GstVideoFrameHub::latestFrame() const {
    const std::lock_guard lock(_mutex);
    return _latest;
}

VideoRendererStatistics GstVideoFrameHub::statistics() const {
    return VideoRendererStatistics{_framesDecoded.load(), _bytesReceived.load()};
}

void GstVideoFrameHub::setListener(std::function<void()> listener) {
    _listener = std::move(listener);
}

void GstVideoFrameHub::_notifyListener() {
    // Cleared before the call, so a picture published while the listener runs posts another
    // notification.
    _notificationPending = false;
    // The copy keeps the callable alive if it replaces the listener while running.
    if (const auto listener = _listener) {
        listener();
    }
}

}  // namespace norvu
