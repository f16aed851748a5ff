// Where a screen capture's pictures come from: the X11 screen, the desktop portal's PipeWire
// stream on Wayland, Direct3D on Windows, a test pattern in tests. The capture pipeline converts
// and paces whatever raw video the source gives.
#pragma once

#include <QCoro/QCoroTask>

// Declared as GStreamer does, so that choosing a source needs no GStreamer headers.
struct _GstElement;
typedef struct _GstElement GstElement;

namespace norvu {

class GstCaptureSource {
  public:
    GstCaptureSource() = default;
    virtual ~GstCaptureSource() = default;
    GstCaptureSource(const GstCaptureSource&) = delete;
    GstCaptureSource& operator=(const GstCaptureSource&) = delete;

    // A new, floating element (or bin) with one raw-video source pad, once the desktop allows
    // the capture (a desktop may ask its user first). Throws StateError when the source cannot
    // exist on this machine or the capture is not allowed.
    virtual QCoro::Task<GstElement*> createElement() const = 0;
    // A new, floating element to capture from instead of the given one, which failed at its start
    // or while it ran; null when nothing else can capture this screen.
    virtual GstElement* createFallbackElement(GstElement* /*failed*/) const { return nullptr; }
    // Withdraws the createElement calls that still wait for the desktop to allow the capture:
    // they fail. A source that never waits has nothing to withdraw.
    virtual void cancelWaiting() const {}
};

}  // namespace norvu
