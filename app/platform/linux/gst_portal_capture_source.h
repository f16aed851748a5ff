// The screen of a Wayland session as a capture source: the desktop portal grants a screen cast and
// pipewiresrc receives it. The grant's restore token is kept in the secure store, so that the
// portal need not ask again when the next session shares the same screen.
#pragma once

#include "platform/gst_capture_source.h"
#include "platform/secure_store.h"

#include <memory>

namespace norvu {

class PortalCancellation;

class GstPortalCaptureSource final : public GstCaptureSource {
  public:
    explicit GstPortalCaptureSource(std::shared_ptr<SecureStore> store);

    // Throws StateError when the portal refuses or fails, or the capture is withdrawn.
    QCoro::Task<GstElement*> createElement() const override;
    // Closes the portal's questions that wait.
    void cancelWaiting() const override;

    // Where the restore token is kept.
    static const QString restoreTokenKey;

  private:
    std::shared_ptr<SecureStore> _store;
    std::shared_ptr<PortalCancellation> _cancellation;
};

}  // namespace norvu
