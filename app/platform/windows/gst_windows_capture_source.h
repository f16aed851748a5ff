// The Windows screen as a capture source: desktop duplication (d3d11screencapturesrc) where the
// machine offers it, the GDI source (gdiscreencapsrc) where it does not, as in a remote desktop
// session without a Direct3D 11 device, and where duplication fails once made (a remote desktop
// session, the secure desktop, a display change).
#pragma once

#include "platform/gst_capture_source.h"

namespace norvu {

class GstWindowsCaptureSource final : public GstCaptureSource {
  public:
    QCoro::Task<GstElement*> createElement() const override;
    GstElement* createFallbackElement(GstElement* failed) const override;
};

}  // namespace norvu
