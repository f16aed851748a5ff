// A data channel of a GStreamer peer connection. webrtcbin reports the channel's state and
// messages on its own threads; each is re-posted to the UI thread before it is emitted.
#pragma once

#include "platform/gst_runtime.h"
#include "platform/webrtc_data_channel.h"

#include <gst/webrtc/webrtc.h>

#include <memory>

namespace norvu {

class GstDataChannel final : public DataChannel,
                             public std::enable_shared_from_this<GstDataChannel> {
    Q_OBJECT

  public:
    // Takes over the reference to the library's channel.
    static std::shared_ptr<GstDataChannel> adopt(GstWebRTCDataChannel* channel);
    ~GstDataChannel() override;

    QString label() const override { return _label; }
    DataChannelState state() const override { return _state; }
    QCoro::Task<void> send(QString text) override;
    QCoro::Task<void> close() override;

    // Sends a binary message. Throws StateError like send.
    void sendBytes(const QByteArray& data);
    // The peer connection ended: the channel reports closed and ignores later library events.
    void markClosed();

  private:
    explicit GstDataChannel(GstWebRTCDataChannel* channel);
    void _connectSignals();
    void _changeState(DataChannelState state);
    void _requireOpen() const;

    static void _onReadyState(GObject* channel, GParamSpec*, gpointer data);
    static void _onText(GstWebRTCDataChannel*, const gchar* text, gpointer data);
    static void _onBytes(GstWebRTCDataChannel*, GBytes* bytes, gpointer data);

    gst::ObjectPtr<GstWebRTCDataChannel> _channel;
    QString _label;
    DataChannelState _state = DataChannelState::connecting;
};

}  // namespace norvu
