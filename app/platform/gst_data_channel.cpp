#include "platform/gst_data_channel.h"

#include "base/failures.h"

namespace norvu {

namespace {

DataChannelState stateOf(GstWebRTCDataChannelState state) {
    switch (state) {
        case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
            return DataChannelState::open;
        case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
            return DataChannelState::closing;
        case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
            return DataChannelState::closed;
        default:
            return DataChannelState::connecting;
    }
}

GstWebRTCDataChannelState readyStateOf(GObject* channel) {
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(channel, "ready-state", &state, nullptr);
    return state;
}

}  // namespace

std::shared_ptr<GstDataChannel> GstDataChannel::adopt(GstWebRTCDataChannel* channel) {
    std::shared_ptr<GstDataChannel> adopted(new GstDataChannel(channel));
    adopted->_connectSignals();
    return adopted;
}

GstDataChannel::GstDataChannel(GstWebRTCDataChannel* channel)
    : _channel(channel), _state(stateOf(readyStateOf(G_OBJECT(channel)))) {
    gchar* label = nullptr;
    g_object_get(channel, "label", &label, nullptr);
    _label = QString::fromUtf8(label);
    g_free(label);
}

GstDataChannel::~GstDataChannel() {
    g_signal_handlers_disconnect_matched(_channel.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(_onReadyState), nullptr);
    g_signal_handlers_disconnect_matched(_channel.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(_onText), nullptr);
    g_signal_handlers_disconnect_matched(_channel.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(_onBytes), nullptr);
}

void GstDataChannel::_connectSignals() {
    const auto self = shared_from_this();
    gst::connectWeak(_channel.get(), "notify::ready-state", G_CALLBACK(_onReadyState), self);
    gst::connectWeak(_channel.get(), "on-message-string", G_CALLBACK(_onText), self);
    gst::connectWeak(_channel.get(), "on-message-data", G_CALLBACK(_onBytes), self);
    // The channel may have opened before the handlers were in place.
    _changeState(stateOf(readyStateOf(G_OBJECT(_channel.get()))));
}

void GstDataChannel::_onReadyState(GObject* channel, GParamSpec*, gpointer data) {
    const DataChannelState state = stateOf(readyStateOf(channel));
    gst::postToUi(gst::ownerOf<GstDataChannel>(data),
                  [state](GstDataChannel& self) { self._changeState(state); });
}

void GstDataChannel::_onText(GstWebRTCDataChannel*, const gchar* text, gpointer data) {
    DataChannelMessage message;
    message.text = QString::fromUtf8(text ? text : "");
    gst::postToUi(gst::ownerOf<GstDataChannel>(data),
                  [message = std::move(message)](GstDataChannel& self) {
                      if (self._state != DataChannelState::closed) {
                          emit self.messageReceived(message);
                      }
                  });
}

void GstDataChannel::_onBytes(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    DataChannelMessage message;
    message.isBinary = true;
    if (bytes) {
        gsize size = 0;
        const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        message.data = QByteArray(raw, static_cast<qsizetype>(size));
    }
    gst::postToUi(gst::ownerOf<GstDataChannel>(data),
                  [message = std::move(message)](GstDataChannel& self) {
                      if (self._state != DataChannelState::closed) {
                          emit self.messageReceived(message);
                      }
                  });
}

void GstDataChannel::_changeState(DataChannelState state) {
    // Closed is final: a late report from the library cannot reopen the channel.
    if (state == _state || _state == DataChannelState::closed) {
        return;
    }
    _state = state;
    emit stateChanged(state);
}

void GstDataChannel::_requireOpen() const {
    gst::assertUiThread();
    if (_state != DataChannelState::open) {
        throw StateError(QStringLiteral("The data channel is not open."));
    }
}

QCoro::Task<void> GstDataChannel::send(QString text) {
    _requireOpen();
    const QByteArray utf8 = text.toUtf8();
    GError* error = nullptr;
    if (!gst_webrtc_data_channel_send_string_full(_channel.get(), utf8.constData(), &error)) {
        const QString reason = QString::fromUtf8(error ? error->message : "unknown error");
        g_clear_error(&error);
        throw StateError(QStringLiteral("The data channel refused the message: ") + reason);
    }
    co_return;
}

void GstDataChannel::sendBytes(const QByteArray& data) {
    _requireOpen();
    GBytes* const bytes = g_bytes_new(data.constData(), static_cast<gsize>(data.size()));
    GError* error = nullptr;
    const bool sent = gst_webrtc_data_channel_send_data_full(_channel.get(), bytes, &error);
    g_bytes_unref(bytes);
    if (!sent) {
        const QString reason = QString::fromUtf8(error ? error->message : "unknown error");
        g_clear_error(&error);
        throw StateError(QStringLiteral("The data channel refused the message: ") + reason);
    }
}

QCoro::Task<void> GstDataChannel::close() {
    if (_state == DataChannelState::closed || _state == DataChannelState::closing) {
        co_return;
    }
    gst_webrtc_data_channel_close(_channel.get());
    co_return;
}

void GstDataChannel::markClosed() {
    _changeState(DataChannelState::closed);
}

}  // namespace norvu
