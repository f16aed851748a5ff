// The X11 screen as a capture source, through ximagesrc on the display named by DISPLAY.
#pragma once

#include "platform/gst_capture_source.h"

namespace norvu {

class GstX11CaptureSource final : public GstCaptureSource {
  public:
    QCoro::Task<GstElement*> createElement() const override;
};

}  // namespace norvu
