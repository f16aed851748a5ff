/*
 * Ties the WebRTC interface to its GStreamer classes. For a screen capture, the capture source
 * supplies an element, GstCaptureTrack runs it, and a GstMediaStream holding that single track
 * goes to the caller.
 */
#include "platform/gst_web_rtc_facility.h"

#include "platform/gst_capture_track.h"
#include "platform/gst_media_stream.h"
#include "platform/gst_peer_connection.h"
#include "platform/gst_runtime.h"
#include "platform/gst_video_renderer.h"

namespace norvu {

GstWebRtcFacility::GstWebRtcFacility(std::shared_ptr<const GstCaptureSource> captureSource)
    : _captureSource(std::move(captureSource)) {}

void GstWebRtcFacility::prepareForSession() {
    gst::initializeInBackground();
}

QCoro::Task<std::shared_ptr<PeerConnection>> GstWebRtcFacility::createPeerConnection(
    PeerConnectionConfiguration configuration) {
    const std::shared_ptr<PeerConnection> peer = GstPeerConnection::create(configuration);
    co_return peer;
}

QCoro::Task<std::shared_ptr<MediaStream>> GstWebRtcFacility::getDisplayMedia(
    DisplayMediaRequest request) {
    // Held across the wait: the facility may go while the desktop asks its user.
    const std::shared_ptr<const GstCaptureSource> source = _captureSource;
    GstElement* const capture = co_await source->createElement();
    const std::shared_ptr<MediaStreamTrack> track = GstCaptureTrack::start(
        capture, request.frameRate,
        [source](GstElement* failed) { return source->createFallbackElement(failed); });
    const std::shared_ptr<MediaStream> stream =
        std::make_shared<GstMediaStream>(QList<std::shared_ptr<MediaStreamTrack>>{track});
    co_return stream;
}

std::shared_ptr<VideoRenderer> GstWebRtcFacility::createVideoRenderer() {
    // The renderer must be owned by a shared_ptr: its setSource takes weak_from_this, which would
    // otherwise be empty, and no picture would ever be shown.
    return std::make_shared<GstVideoRenderer>();
}

std::shared_ptr<WebRtcFacility> createGstWebRtcFacility(
    std::shared_ptr<const GstCaptureSource> captureSource) {
    return std::make_shared<GstWebRtcFacility>(std::move(captureSource));
}

}  // namespace norvu
