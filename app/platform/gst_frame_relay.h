// Hands a capture's raw pictures to every peer connection that sends them. The capture pipeline
// and each sending pipeline run on their own clocks, so pictures cross as fresh buffers that the
// receiving appsrc stamps on arrival; a slow sender drops old pictures instead of queueing them.
#pragma once

#include <gst/gst.h>

#include <mutex>
#include <vector>

namespace norvu {

class GstFrameRelay {
  public:
    GstFrameRelay() = default;
    ~GstFrameRelay();
    GstFrameRelay(const GstFrameRelay&) = delete;
    GstFrameRelay& operator=(const GstFrameRelay&) = delete;

    // Any thread. The relay holds its own reference to the appsrc until it is removed.
    void add(GstElement* appSource);
    void remove(GstElement* appSource);
    // Called on the capture's streaming thread for each picture.
    void push(GstSample* sample);

  private:
    struct Target {
        GstElement* appSource;
        GstCaps* caps;  // the caps last given to it, so they are set only on a change
    };
    std::mutex _mutex;  // guards _targets: capture thread against UI thread
    std::vector<Target> _targets;
};

}  // namespace norvu
