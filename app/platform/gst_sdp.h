// The session descriptions of a GStreamer peer connection: SDP text parsed for webrtcbin and
// written back, the media ids of a description's m-lines, the RTP formats it offers, and the
// mapping between the interface's states and directions and webrtcbin's.
#pragma once

#include "platform/webrtc_peer_connection.h"

#include <QString>
#include <QStringList>

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <optional>

namespace norvu::gst {

// The media this build offers and sends, as RTP caps for transceivers and sending branches.
inline constexpr const char* kVideoRtpCaps =
    "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000";
inline constexpr const char* kAudioRtpCaps =
    "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000";

// Parses SDP text into a message the caller owns; throws FormatError for text that is no usable
// session description (no "v=0" start, unparsable, or without any m-line).
GstSDPMessage* parseSdp(const QString& text);

// The text of a message.
QString sdpText(const GstSDPMessage* message);

// The media id of every m-line of the message, in order; empty for an m-line without one.
QStringList mediaIdsOf(const GstSDPMessage* message);

// The media id of the m-line at the index of the description, when there is one and it names one.
std::optional<QString> mediaIdOf(const GstWebRTCSessionDescription* description, guint index);

PeerConnectionState connectionStateOf(GstWebRTCPeerConnectionState state);
GstWebRTCRTPTransceiverDirection directionOf(TransceiverDirection direction);

}  // namespace norvu::gst
