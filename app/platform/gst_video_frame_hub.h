// The meeting point of a received video track's decoder and the renderer that shows it. The
// decoder's thread leaves only the latest picture here and counts what arrived; the UI thread is
// told once per batch of pictures, so a slow UI skips pictures instead of queueing them.
#pragma once

#include "platform/webrtc_video_renderer.h"

#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace norvu {

class GstVideoFrameHub : public std::enable_shared_from_this<GstVideoFrameHub> {
  public:
    GstVideoFrameHub() = default;
    GstVideoFrameHub(const GstVideoFrameHub&) = delete;
    GstVideoFrameHub& operator=(const GstVideoFrameHub&) = delete;

    // Any thread.
    void publish(QImage frame);
    void countEncodedBytes(qint64 bytes) { _bytesReceived += bytes; }
    void countDecodedFrame() { ++_framesDecoded; }
    QImage latestFrame() const;
    VideoRendererStatistics statistics() const;

    // UI thread. Called there after new pictures were published; empty to stop.
    void setListener(std::function<void()> listener);

  private:
    void _notifyListener();

    mutable std::mutex _mutex;  // guards _latest
    QImage _latest;
    std::atomic<qint64> _framesDecoded = 0;
    std::atomic<qint64> _bytesReceived = 0;
    // Set while a notification is on its way to the UI thread: pictures published meanwhile
    // ride on it.
    std::atomic<bool> _notificationPending = false;
    std::function<void()> _listener;  // UI thread only
};

}  // namespace norvu
