/*
 * Turns the limits of one video encoding into properties of three elements in a sending branch.
 * setParameters checks the whole request before it touches an element, then writes the rates, the
 * degradation choices and the output size. That size depends on both the scale factor and the
 * source size, which arrive separately, so setParameters and setSourceSize each store their half
 * under _mutex and call _applySize to work out the caps again.
 */
#include "platform/gst_rtp_sender.h"

#include "base/failures.h"

#include <cmath>
#include <limits>

namespace norvu {

namespace {

void checkParameters(const RtpSendParameters& parameters) {
    if (parameters.encodings.size() != 1) {
        throw ArgumentError(QStringLiteral("encodings"),
                            QStringLiteral("A video sender has exactly one encoding."),
                            QString::number(parameters.encodings.size()));
    }
    const RtpEncodingParameters& encoding = parameters.encodings.first();
    // The finite test is needed besides the range test, because NaN < 1.0 is false and NaN would
    // pass. An unset value is accepted.
    if (const auto scale = encoding.scaleResolutionDownBy;
        scale && (!std::isfinite(*scale) || *scale < 1.0)) {
        throw ArgumentError(QStringLiteral("scaleResolutionDownBy"),
                            QStringLiteral("The scale-down factor must be at least 1."),
                            QString::number(*scale));
    }
    if (const auto rate = encoding.maxFramerate; rate && (!std::isfinite(*rate) || *rate < 1.0)) {
        throw ArgumentError(QStringLiteral("maxFramerate"),
                            QStringLiteral("The frame rate must be at least 1 per second."),
                            QString::number(*rate));
    }
    if (const auto bitrate = encoding.maxBitrate; bitrate && *bitrate <= 0) {
        throw ArgumentError(QStringLiteral("maxBitrate"),
                            QStringLiteral("The bit rate must be positive."),
                            QString::number(*bitrate));
    }
}

}  // namespace

GstRtpSender::GstRtpSender(GstElement* rate, GstElement* sizeFilter, GstElement* encoder)
    : _rate(GST_ELEMENT(gst_object_ref(rate))),
      _sizeFilter(GST_ELEMENT(gst_object_ref(sizeFilter))),
      _encoder(GST_ELEMENT(gst_object_ref(encoder))),
      _defaultBitrate(0) {
    // Read before setParameters can overwrite the target, so a later request without a maximum can
    // go back to this value.
    g_object_get(encoder, "target-bitrate", &_defaultBitrate, nullptr);
}

RtpSendParameters GstRtpSender::parameters() const {
    return _parameters;
}

QCoro::Task<void> GstRtpSender::setParameters(RtpSendParameters parameters) {
    checkParameters(parameters);
    const RtpEncodingParameters& encoding = parameters.encodings.first();
    // The largest int means no limit to videorate, so an unset rate lifts an earlier cap. A set
    // rate is rounded to whole pictures: 29.97 becomes 30.
    const int maxRate = encoding.maxFramerate
                            ? static_cast<int>(std::lround(*encoding.maxFramerate))
                            : std::numeric_limits<int>::max();
    g_object_set(_rate.get(), "max-rate", maxRate, nullptr);
    g_object_set(_encoder.get(), "target-bitrate", encoding.maxBitrate.value_or(_defaultBitrate),
                 nullptr);
    // Keeping the frame rate means lowering the resolution under load rather than dropping
    // pictures, and the other way round.
    const DegradationPreference preference =
        parameters.degradationPreference.value_or(DegradationPreference::balanced);
    // Balanced, which also stands in for an unset preference, permits both. With maintainFramerate
    // the threshold becomes 0, which turns picture dropping off.
    const bool mayResize = preference == DegradationPreference::maintainFramerate ||
                           preference == DegradationPreference::balanced;
    const bool mayDrop = preference == DegradationPreference::maintainResolution ||
                         preference == DegradationPreference::balanced;
    g_object_set(_encoder.get(), "resize-allowed", mayResize ? TRUE : FALSE, "dropframe-threshold",
                 mayDrop ? 30 : 0, nullptr);
    {
        // Factor and caps change in one locked step, so a size arriving on the streaming thread
        // cannot leave caps computed from the old factor.
        const std::lock_guard lock(_mutex);
        _scaleDownBy = encoding.scaleResolutionDownBy.value_or(1.0);
        _applySize();
    }
    // encoding refers into parameters, so the move must follow its last use. The request is stored
    // as given, with unset values still unset and the frame rate unrounded.
    _parameters = std::move(parameters);
    co_return;
}

void GstRtpSender::setSourceSize(int width, int height) {
    const std::lock_guard lock(_mutex);
    // Caps repeated with the same size leave the filter untouched and cause no renegotiation.
    if (width == _sourceWidth && height == _sourceHeight) {
        return;
    }
    _sourceWidth = width;
    _sourceHeight = height;
    _applySize();
}

void GstRtpSender::_applySize() {
    GstCaps* caps = nullptr;
    if (_sourceWidth > 0 && _sourceHeight > 0) {
        // Each side is rounded on its own and kept at 1 or more: 1920x1080 at 1.5 gives 1280x720,
        // while 3 pixels at 8.0 round to 0 and become 1.
        const int width = std::max(1, static_cast<int>(std::lround(_sourceWidth / _scaleDownBy)));
        const int height = std::max(1, static_cast<int>(std::lround(_sourceHeight / _scaleDownBy)));
        // Square pixels, or the scaler would keep the size and change the aspect ratio instead.
        caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                                   height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    } else {
        // Until a source size is known, the filter asks for raw video of any size.
        caps = gst_caps_new_empty_simple("video/x-raw");
    }
    g_object_set(_sizeFilter.get(), "caps", caps, nullptr);
    gst_caps_unref(caps);
}

}  // namespace norvu
