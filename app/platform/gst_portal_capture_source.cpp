#include "platform/gst_portal_capture_source.h"

#include "platform/gst_runtime.h"
#include "platform/portal_screen_cast.h"

#include <QDBusConnection>

namespace norvu {

namespace {

// PipeWire sends a picture only when the screen changed; the last one is sent again this often so
// that a still screen streams as it does on X11 (the capture then paces it to its rate).
constexpr int repeatMilliseconds = 33;

}  // namespace

const QString GstPortalCaptureSource::restoreTokenKey = QStringLiteral("screen_cast_restore_token");

GstPortalCaptureSource::GstPortalCaptureSource(std::shared_ptr<SecureStore> store)
    : _store(std::move(store)) {}

QCoro::Task<GstElement*> GstPortalCaptureSource::createElement() const {
    const std::shared_ptr<SecureStore> store = _store;
    std::optional<QString> token;
    try {
        token = co_await store->read(restoreTokenKey);
    } catch (const std::exception&) {
        // Without the store the portal only asks again.
    }
    std::unique_ptr<PortalScreenCast> cast =
        co_await PortalScreenCast::open(QDBusConnection::sessionBus(), token);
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
    // Copied out of PipeWire's buffers, which go back to the compositor while the picture is
    // still converted and sent.
    g_object_set(source, "fd", cast->pipeWireFd(), "path", node.constData(), "always-copy", TRUE,
                 "keepalive-time", repeatMilliseconds, nullptr);
    // The grant lasts as long as the element.
    g_object_set_data_full(G_OBJECT(source), "norvu-portal-screen-cast", cast.release(),
                           [](gpointer data) { delete static_cast<PortalScreenCast*>(data); });
    co_return source;
}

}  // namespace norvu
