// The Windows screen as a capture source: desktop duplication (d3d11screencapturesrc) where the
// machine offers it, the GDI source (gdiscreencapsrc) where it does not, as in a remote desktop
// session without a Direct3D 11 device.
#pragma once

#include "platform/gst_capture_source.h"

namespace norvu {

class GstWindowsCaptureSource final : public GstCaptureSource {
  public:
    QCoro::Task<GstElement*> createElement() const override;
};

}  // namespace norvu
