/*
 * Builds the screen source with the mouse pointer drawn in; first choice and fallback share one
 * GDI helper, and the chain ends there.
 */
#include "platform/windows/gst_windows_capture_source.h"

#include "platform/gst_runtime.h"

#include <cstring>

namespace norvu {

namespace {

constexpr const char* duplicationFactory = "d3d11screencapturesrc";

GstElement* makeGdiSource() {
    GstElement* const source = gst::makeElement("gdiscreencapsrc");
    g_object_set(source, "cursor", TRUE, nullptr);
    return source;
}

}  // namespace

QCoro::Task<GstElement*> GstWindowsCaptureSource::createElement() const {
    // Factories can be looked up only once GStreamer is initialized.
    gst::ensureInitialized();
    // The plug-in registers the element only when a Direct3D 11 device exists.
    if (GstElement* const source = gst_element_factory_make(duplicationFactory, nullptr)) {
        g_object_set(source, "show-cursor", TRUE, nullptr);
        co_return source;
    }
    co_return makeGdiSource();
}

GstElement* GstWindowsCaptureSource::createFallbackElement(GstElement* failed) const {
    GstElementFactory* const factory = gst_element_get_factory(failed);
    // The factory's name tells the kind of element; a failed GDI source gets null, so it is never
    // replaced by another of its kind.
    if (!factory || std::strcmp(GST_OBJECT_NAME(factory), duplicationFactory) != 0) {
        return nullptr;
    }
    return makeGdiSource();
}

}  // namespace norvu
