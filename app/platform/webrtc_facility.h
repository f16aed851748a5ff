// The entry to the WebRTC library: makes peer connections, captures the screen and makes video
// renderers. The session controller reaches WebRTC only through this, so any library that offers
// these operations can stand in.
#pragma once

#include "models/ice_server.h"
#include "platform/webrtc_media_stream.h"
#include "platform/webrtc_peer_connection.h"
#include "platform/webrtc_video_renderer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace norvu {

struct PeerConnectionConfiguration {
    QList<IceServer> iceServers;
    QString sdpSemantics = QStringLiteral("unified-plan");

    bool operator==(const PeerConnectionConfiguration&) const = default;
};

// What a screen capture asks for: the screen's video, at most at frameRate when given, and
// whether to add the computer's sound.
struct DisplayMediaRequest {
    bool audio = false;
    std::optional<double> frameRate;

    bool operator==(const DisplayMediaRequest&) const = default;
};

// Used on the UI thread only. The objects it hands out may outlive it.
class WebRtcFacility {
  public:
    WebRtcFacility() = default;
    virtual ~WebRtcFacility() = default;
    WebRtcFacility(const WebRtcFacility&) = delete;
    WebRtcFacility& operator=(const WebRtcFacility&) = delete;

    // Throws ArgumentError for an ICE server the library refuses, StateError when it cannot make
    // a connection.
    virtual QCoro::Task<std::shared_ptr<PeerConnection>> createPeerConnection(
        PeerConnectionConfiguration configuration) = 0;
    // A stream holding the screen's video track (and a sound track when asked and available).
    // Throws StateError when the capture is refused or cannot start, UnsupportedError where this
    // platform has no screen capture.
    virtual QCoro::Task<std::shared_ptr<MediaStream>> getDisplayMedia(
        DisplayMediaRequest request) = 0;
    // Withdraws the screen captures that still wait for the desktop's permission: the desktop's
    // question is closed and their getDisplayMedia fails. Nothing happens when none waits.
    virtual void cancelDisplayMedia() = 0;
    virtual std::shared_ptr<VideoRenderer> createVideoRenderer() = 0;
    // Starts the library's own start-up in the background, for a session that is about to come;
    // every operation above still works without it. A program that never holds a session (a main
    // window that only waits) then carries none of the library.
    virtual void prepareForSession() = 0;
};

}  // namespace norvu
