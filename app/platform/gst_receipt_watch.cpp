#include "platform/gst_receipt_watch.h"

namespace norvu {
namespace {

using LastReceived = std::shared_ptr<std::atomic<gint64>>;

GstPadProbeReturn noteReceipt(GstPad*, GstPadProbeInfo*, gpointer data) {
    static_cast<LastReceived*>(data)->get()->store(g_get_monotonic_time());
    return GST_PAD_PROBE_OK;
}

}  // namespace

void GstReceiptWatch::watch(GstElement* webrtc) {
    if (_watching || webrtc == nullptr) {
        return;
    }
    _watching = true;
    _lastReceived->store(g_get_monotonic_time());
    GstIterator* const elements = gst_bin_iterate_recurse(GST_BIN(webrtc));
    GValue item = G_VALUE_INIT;
    for (;;) {
        const GstIteratorResult result = gst_iterator_next(elements, &item);
        if (result == GST_ITERATOR_RESYNC) {
            // A second probe on a pad already watched does no harm.
            gst_iterator_resync(elements);
            continue;
        }
        if (result != GST_ITERATOR_OK) {
            break;
        }
        auto* const element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* const factory = gst_element_get_factory(element);
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "nicesrc") == 0) {
            if (GstPad* const source = gst_element_get_static_pad(element, "src")) {
                gst_pad_add_probe(source,
                                  static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                               GST_PAD_PROBE_TYPE_BUFFER_LIST),
                                  noteReceipt, new LastReceived(_lastReceived),
                                  [](gpointer data) { delete static_cast<LastReceived*>(data); });
                gst_object_unref(source);
            }
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}

std::chrono::milliseconds GstReceiptWatch::silence() const {
    return std::chrono::milliseconds((g_get_monotonic_time() - _lastReceived->load()) / 1000);
}

}  // namespace norvu
