// A moving test pattern of a fixed size as a live capture source, for tests and benchmarks that
// need a screen without one.
#pragma once

#include "platform/gst_capture_source.h"

namespace norvu {

class GstTestPatternCaptureSource final : public GstCaptureSource {
  public:
    GstTestPatternCaptureSource(int width, int height, int frameRate = 30);

    GstElement* createElement() const override;

  private:
    int _width;
    int _height;
    int _frameRate;
};

}  // namespace norvu
