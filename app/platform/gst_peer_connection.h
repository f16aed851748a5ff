// A peer connection on GStreamer's webrtcbin, in a pipeline of its own: negotiation through
// webrtcbin's promises, its state, data channels and lifetime. The capture tracks it sends run in
// GstSendBranch-es into webrtcbin, the video it receives in GstReceiveBranch-es into frame hubs.
// webrtcbin reports on its own threads; every event is re-posted to the UI thread before a signal
// is emitted, and none after the connection closed.
#pragma once

#include "platform/gst_data_channel.h"
#include "platform/gst_receipt_watch.h"
#include "platform/gst_runtime.h"
#include "platform/gst_send_branch.h"
#include "platform/webrtc_facility.h"
#include "platform/webrtc_peer_connection.h"

#include <QStringList>
#include <QTimer>

#include <gst/webrtc/webrtc.h>

#include <memory>
#include <vector>

namespace norvu {

class GstPeerConnection final : public PeerConnection,
                                public std::enable_shared_from_this<GstPeerConnection> {
    Q_OBJECT

  public:
    // Throws ArgumentError for an ICE server webrtcbin cannot use, StateError when webrtcbin is
    // missing or does not start.
    static std::shared_ptr<GstPeerConnection> create(
        const PeerConnectionConfiguration& configuration);
    ~GstPeerConnection() override;

    QCoro::Task<std::shared_ptr<DataChannel>> createDataChannel(QString label,
                                                                DataChannelInit init) override;
    QCoro::Task<void> addTransceiver(QString kind, TransceiverDirection direction) override;
    QCoro::Task<std::shared_ptr<RtpSender>> addTrack(std::shared_ptr<MediaStreamTrack> track,
                                                     std::shared_ptr<MediaStream> stream) override;
    QCoro::Task<SessionDescription> createOffer() override;
    QCoro::Task<SessionDescription> createAnswer() override;
    QCoro::Task<void> setLocalDescription(SessionDescription description) override;
    QCoro::Task<void> setRemoteDescription(SessionDescription description) override;
    QCoro::Task<void> addCandidate(IceCandidate candidate) override;
    QCoro::Task<void> close() override;
    QCoro::Task<void> release() override;

  private:
    GstPeerConnection(GstElement* pipeline, GstElement* webrtc);
    void _start();
    // Keepalive checks and the pacing of connectivity checks, where the ICE library offers them.
    void _tuneIceAgent();
    // A connected peer that has sent nothing for too long counts as failed.
    void _checkSilence();
    void _requireOpen() const;
    QCoro::Task<void> _closeChannels();
    QCoro::Task<SessionDescription> _describe(const char* signal, const char* field, SdpType type);
    QCoro::Task<void> _applyDescription(const char* signal, SessionDescription description);
    std::shared_ptr<GstDataChannel> _keep(std::shared_ptr<GstDataChannel> channel);
    void _changeState(PeerConnectionState state);
    void _stopPipeline();

    static void _onIceCandidate(GstElement* webrtc, guint index, gchar* text, gpointer data);
    static void _onGatheringState(GObject* webrtc, GParamSpec*, gpointer data);
    static void _onConnectionState(GObject* webrtc, GParamSpec*, gpointer data);
    static void _onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data);
    static void _onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data);
    static GstBusSyncReply _onBusMessage(GstBus*, GstMessage* message, gpointer data);

    gst::ObjectPtr<GstElement> _pipeline;  // null once released
    GstElement* _webrtc;                   // owned by the pipeline
    PeerConnectionState _state = PeerConnectionState::new_;
    bool _closed = false;
    bool _gatheringEnded = false;  // the end of candidates is told once
    bool _remoteDescriptionSet = false;
    QStringList _remoteMids;  // media ids of the remote description, by m-line
    std::vector<std::weak_ptr<GstDataChannel>> _channels;  // to report closed with the connection
    std::vector<std::unique_ptr<GstSendBranch>> _sending;  // one for each capture track sent
    GstReceiptWatch _receipts;
    QTimer _silenceCheck;  // runs from the first connected state on
};

}  // namespace norvu
