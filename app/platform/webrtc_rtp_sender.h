// The sending half of a peer connection's media: reads and writes how a track is encoded (size,
// frame rate, bit rate) and what to give up first under load. A refused write changes nothing
// and leaves the sender usable.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace norvu {

// What the library gives up first when the link is short of bandwidth.
enum class DegradationPreference { balanced, maintainFramerate, maintainResolution, disabled };

// One encoding of a sent track; an absent value is the library's own choice.
struct RtpEncodingParameters {
    std::optional<double> scaleResolutionDownBy;
    std::optional<double> maxFramerate;  // frames per second
    std::optional<int> maxBitrate;       // bits per second

    bool operator==(const RtpEncodingParameters&) const = default;
};

struct RtpSendParameters {
    QList<RtpEncodingParameters> encodings;
    std::optional<DegradationPreference> degradationPreference;

    bool operator==(const RtpSendParameters&) const = default;
};

// Created by PeerConnection::addTrack and shared with it.
class RtpSender {
  public:
    RtpSender() = default;
    virtual ~RtpSender() = default;
    RtpSender(const RtpSender&) = delete;
    RtpSender& operator=(const RtpSender&) = delete;

    virtual RtpSendParameters parameters() const = 0;
    // Throws ArgumentError or StateError when the library refuses the values; the sender then
    // keeps its previous parameters.
    virtual QCoro::Task<void> setParameters(RtpSendParameters parameters) = 0;
};

}  // namespace norvu
