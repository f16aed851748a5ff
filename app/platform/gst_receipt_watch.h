// Notes when anything last arrived from the peer on webrtcbin's ICE transports, so that a peer
// that has gone silent can be told from one that is merely quiet. It reads the packets where they
// leave the ICE library, on its streaming threads, and answers on any thread.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace norvu {

class GstReceiptWatch {
  public:
    GstReceiptWatch() = default;
    GstReceiptWatch(const GstReceiptWatch&) = delete;
    GstReceiptWatch& operator=(const GstReceiptWatch&) = delete;

    // Watches the transports webrtcbin has made by now, once; call when it is connected.
    void watch(GstElement* webrtc);
    bool watching() const { return _watching; }
    // Since anything last arrived, or since watch() while nothing has.
    std::chrono::milliseconds silence() const;

  private:
    // g_get_monotonic_time of the last packet; shared with the probes, which may outlive this.
    std::shared_ptr<std::atomic<gint64>> _lastReceived = std::make_shared<std::atomic<gint64>>(0);
    bool _watching = false;
};

}  // namespace norvu
