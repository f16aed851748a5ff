// Where a screen capture's pictures come from: the X11 screen here, a PipeWire or Direct3D
// source elsewhere, a test pattern in tests. The capture pipeline converts and paces whatever
// raw video the source gives.
#pragma once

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

    // A new, floating element (or bin) with one raw-video source pad. Throws StateError when
    // the source cannot exist on this machine.
    virtual GstElement* createElement() const = 0;
};

}  // namespace norvu
