#include "platform/gst_frame_relay.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>

namespace norvu {

namespace {

void releaseTarget(GstElement* appSource, GstCaps* caps) {
    if (caps) {
        gst_caps_unref(caps);
    }
    gst_object_unref(appSource);
}

}  // namespace

GstFrameRelay::~GstFrameRelay() {
    for (const Target& target : _targets) {
        releaseTarget(target.appSource, target.caps);
    }
}

void GstFrameRelay::add(GstElement* appSource) {
    const std::lock_guard lock(_mutex);
    _targets.push_back(Target{GST_ELEMENT(gst_object_ref(appSource)), nullptr});
}

void GstFrameRelay::remove(GstElement* appSource) {
    const std::lock_guard lock(_mutex);
    const auto found = std::find_if(_targets.begin(), _targets.end(), [&](const Target& target) {
        return target.appSource == appSource;
    });
    if (found != _targets.end()) {
        releaseTarget(found->appSource, found->caps);
        _targets.erase(found);
    }
}

void GstFrameRelay::push(GstSample* sample) {
    GstBuffer* const buffer = gst_sample_get_buffer(sample);
    GstCaps* const caps = gst_sample_get_caps(sample);
    if (!buffer || !caps) {
        return;
    }
    const std::lock_guard lock(_mutex);
    for (Target& target : _targets) {
        if (!target.caps || !gst_caps_is_equal(target.caps, caps)) {
            gst_app_src_set_caps(GST_APP_SRC(target.appSource), caps);
            gst_caps_replace(&target.caps, caps);
        }
        // Shares the picture's memory; only the time stamps are new.
        GstBuffer* const copy = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(target.appSource), copy);
    }
}

}  // namespace norvu
