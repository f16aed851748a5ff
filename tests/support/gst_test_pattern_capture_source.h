// A test pattern of a fixed size as a live capture source, for tests and benchmarks that need a
// screen without one: by default a moving ball, or any videotestsrc pattern by its nick
// ("smpte" colour bars show where a picture lands and which way round it is).
#pragma once

#include "platform/gst_capture_source.h"

#include <QByteArray>

namespace norvu {

class GstTestPatternCaptureSource final : public GstCaptureSource {
  public:
    GstTestPatternCaptureSource(int width, int height, int frameRate = 30,
                                QByteArray pattern = QByteArrayLiteral("ball"));

    QCoro::Task<GstElement*> createElement() const override;

  private:
    int _width;
    int _height;
    int _frameRate;
    QByteArray _pattern;
};

}  // namespace norvu
