/*
 * Converts between the application's SDP strings, states and directions and their GStreamer
 * counterparts. parseSdp is the gate for incoming text: a message it returns has at least one
 * m-line, and the caller must release it with gst_sdp_message_free. The other functions only read
 * what they are given and return copies or plain values.
 */
#include "platform/gst_sdp.h"

#include "base/failures.h"

#include <QByteArray>

namespace norvu::gst {

GstSDPMessage* parseSdp(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    GstSDPMessage* message = nullptr;
    // The order matters: text with the wrong start is not parsed, and m-lines are counted only on
    // a non-null message. Text with session lines but no m= line can parse and still fails the
    // count.
    if (!utf8.startsWith("v=0") ||
        gst_sdp_message_new_from_text(utf8.constData(), &message) != GST_SDP_OK || !message ||
        gst_sdp_message_medias_len(message) == 0) {
        // A message may exist although a test failed, for example one without m-lines, and nobody
        // would own it after the throw.
        if (message) {
            gst_sdp_message_free(message);
        }
        throw FormatError(QStringLiteral("The session description is not valid SDP."));
    }
    return message;
}

QString sdpText(const GstSDPMessage* message) {
    gchar* const text = gst_sdp_message_as_text(message);
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

QStringList mediaIdsOf(const GstSDPMessage* message) {
    QStringList mids;
    for (guint index = 0; index < gst_sdp_message_medias_len(message); ++index) {
        const gchar* mid =
            gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(message, index), "mid");
        // The placeholder keeps list positions equal to m-line indexes: if only the first of two
        // m-lines has a mid, the list still has two entries.
        mids.append(QString::fromUtf8(mid ? mid : ""));
    }
    return mids;
}

std::optional<QString> mediaIdOf(const GstWebRTCSessionDescription* description, guint index) {
    // A null description or an index past the end gives no id rather than an error: with two
    // m-lines, index 2 gives nullopt.
    if (!description || index >= gst_sdp_message_medias_len(description->sdp)) {
        return std::nullopt;
    }
    const gchar* mid =
        gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(description->sdp, index), "mid");
    // Unlike in mediaIdsOf, a missing mid can be told apart from an empty one here.
    return mid ? std::optional<QString>(QString::fromUtf8(mid)) : std::nullopt;
}

PeerConnectionState connectionStateOf(GstWebRTCPeerConnectionState state) {
    switch (state) {
        case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
            return PeerConnectionState::connecting;
        case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
            return PeerConnectionState::connected;
        case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
            return PeerConnectionState::disconnected;
        case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
            return PeerConnectionState::failed;
        case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
            return PeerConnectionState::closed;
        // The library's NEW state lands here, as does any value not named above.
        default:
            return PeerConnectionState::new_;
    }
}

GstWebRTCRTPTransceiverDirection directionOf(TransceiverDirection direction) {
    switch (direction) {
        case TransceiverDirection::sendOnly:
            return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY;
        case TransceiverDirection::receiveOnly:
            return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY;
        case TransceiverDirection::inactive:
            return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE;
        // Any direction not named above becomes send and receive.
        default:
            return GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV;
    }
}

}  // namespace norvu::gst
