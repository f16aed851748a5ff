#include "platform/windows/gst_windows_capture_source.h"

#include "platform/gst_runtime.h"

namespace norvu {

QCoro::Task<GstElement*> GstWindowsCaptureSource::createElement() const {
    gst::ensureInitialized();
    // The plug-in registers the element only when a Direct3D 11 device exists.
    if (GstElement* const source = gst_element_factory_make("d3d11screencapturesrc", nullptr)) {
        g_object_set(source, "show-cursor", TRUE, nullptr);
        co_return source;
    }
    GstElement* const source = gst::makeElement("gdiscreencapsrc");
    g_object_set(source, "cursor", TRUE, nullptr);
    co_return source;
}

}  // namespace norvu
