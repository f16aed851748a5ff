/*
 * Stopping the track clears its hub's listener, so later pictures notify nobody.
 */
#include "platform/gst_remote_video_track.h"

namespace norvu {

QCoro::Task<void> GstRemoteVideoTrack::stop() {
    _hub->setListener({});
    co_return;
}

}  // namespace norvu
