#include "platform/linux/gst_portal_capture_source.h"

#include "platform/gst_runtime.h"
#include "platform/linux/portal_request.h"
#include "platform/linux/portal_screen_cast.h"

#include <QDBusConnection>

namespace norvu {

namespace {

// PipeWire sends a picture only when the screen changed; the last one is sent again this often so
// that a still screen streams as it does on X11 (the capture then paces it to its rate).
constexpr int repeatMilliseconds = 33;
// The stream's rate is variable and its pictures carry no duration, which the capture's pacing
// needs: the stream is labelled with this fixed rate instead. A rate element would make it so
// too, but it holds every picture until the next one comes.
constexpr int steadyFrameRate = 30;

GstPadProbeReturn labelSteadyRate(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstEvent* const event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        GstCaps* const steady = gst_caps_copy(caps);
        gst_caps_set_simple(steady, "framerate", GST_TYPE_FRACTION, steadyFrameRate, 1, nullptr);
        GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(steady);
        gst_caps_unref(steady);
        gst_event_unref(event);
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

const QString GstPortalCaptureSource::restoreTokenKey = QStringLiteral("screen_cast_restore_token");

GstPortalCaptureSource::GstPortalCaptureSource(std::shared_ptr<SecureStore> store)
    : _store(std::move(store)), _cancellation(std::make_shared<PortalCancellation>()) {}

void GstPortalCaptureSource::cancelWaiting() const {
    _cancellation->withdraw();
}

QCoro::Task<GstElement*> GstPortalCaptureSource::createElement() const {
    const std::shared_ptr<SecureStore> store = _store;
    const std::shared_ptr<PortalCancellation> cancellation = _cancellation;
    std::optional<QString> token;
    try {
        token = co_await store->read(restoreTokenKey);
    } catch (const std::exception&) {
        // Without the store the portal only asks again.
    }
    std::unique_ptr<PortalScreenCast> cast =
        co_await PortalScreenCast::open(QDBusConnection::sessionBus(), token, cancellation);
    if (cast->restoreToken() && cast->restoreToken() != token) {
        try {
            co_await store->write(restoreTokenKey, *cast->restoreToken());
        } catch (const std::exception&) {
            // The next session asks again.
        }
    }

    gst::ensureInitialized();
    GstElement* const source = gst::makeElement("pipewiresrc");
    const QByteArray node = QByteArray::number(cast->nodeId());
    // PipeWire's buffers are used in place (a copy of each cost 40 % more of the capture's
    // processor time): each goes back to the compositor once converted.
    g_object_set(source, "fd", cast->pipeWireFd(), "path", node.constData(), "keepalive-time",
                 repeatMilliseconds, nullptr);
    const gst::ObjectPtr<GstPad> pad(gst_element_get_static_pad(source, "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, labelSteadyRate, nullptr,
                      nullptr);
    GstElement* const bin = gst::chainInBin({source});
    // The grant lasts as long as the element.
    g_object_set_data_full(G_OBJECT(bin), "norvu-portal-screen-cast", cast.release(),
                           [](gpointer data) { delete static_cast<PortalScreenCast*>(data); });
    co_return bin;
}

}  // namespace norvu
