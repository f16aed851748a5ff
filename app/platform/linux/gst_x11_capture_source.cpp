#include "platform/linux/gst_x11_capture_source.h"

#include "base/failures.h"
#include "platform/gst_runtime.h"

namespace norvu {

QCoro::Task<GstElement*> GstX11CaptureSource::createElement() const {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        throw StateError(QStringLiteral("No X11 display is available to capture."));
    }
    GstElement* const source = gst::makeElement("ximagesrc");
    // Damage tracking sends only changed regions, which costs more than it saves on a busy screen.
    g_object_set(source, "use-damage", FALSE, "show-pointer", TRUE, nullptr);
    co_return source;
}

}  // namespace norvu
