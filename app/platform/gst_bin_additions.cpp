#include "platform/gst_bin_additions.h"

#include "base/failures.h"

#include <ranges>

namespace norvu {

GstBinAdditions::GstBinAdditions(GstBin* bin) : _bin(GST_BIN(gst_object_ref(bin))) {}

GstBinAdditions::~GstBinAdditions() {
    if (!_kept) {
        _takeBack();
    }
}

void GstBinAdditions::add(std::initializer_list<GstElement*> elements) {
    for (auto next = elements.begin(); next != elements.end(); ++next) {
        // The bin frees an element it refuses for a name that is taken; the rest are ours.
        if (!gst_bin_add(_bin.get(), *next)) {
            for (auto rest = next + 1; rest != elements.end(); ++rest) {
                gst_object_unref(gst_object_ref_sink(*rest));
            }
            throw StateError(QStringLiteral("The GStreamer element \"%1\" could not be added.")
                                 .arg(QString::fromUtf8(GST_OBJECT_NAME(*next))));
        }
        _elements.push_back(*next);
    }
}

GstPad* GstBinAdditions::requestPad(GstElement* element, const char* name) {
    GstPad* const pad = gst_element_request_pad_simple(element, name);
    if (!pad) {
        return nullptr;
    }
    _pads.push_back(RequestedPad{gst::ObjectPtr<GstElement>(GST_ELEMENT(gst_object_ref(element))),
                                 gst::ObjectPtr<GstPad>(pad)});
    return pad;
}

void GstBinAdditions::keep() {
    _kept = true;
}

void GstBinAdditions::_takeBack() {
    // Released first: a request pad unlinks from the branch before the branch goes.
    for (const RequestedPad& requested : _pads) {
        gst_element_release_request_pad(requested.element.get(), requested.pad.get());
    }
    _pads.clear();
    // Downstream first, as a bin stops its children; locked so that the bin's own state changes
    // leave the element alone while it goes. Removal unlinks its pads and drops the bin's
    // reference.
    for (GstElement* element : std::views::reverse(_elements)) {
        gst_element_set_locked_state(element, TRUE);
        gst_element_set_state(element, GST_STATE_NULL);
        gst_bin_remove(_bin.get(), element);
    }
    _elements.clear();
}

}  // namespace norvu
