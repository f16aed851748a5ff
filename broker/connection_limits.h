// What one client connection may send before the broker refuses it or closes it, and how often
// the broker checks that the peer is still there.
#pragma once

#include <QtGlobal>

#include <chrono>

namespace norvu::broker {

struct ConnectionLimits {
    qint64 maxMessageBytes = 256 * 1024;  // an SDP with many candidates runs to tens of KiB
    int messagesPerSecond = 50;           // sustained; a burst may reach twice this
    std::chrono::milliseconds pingInterval{10000};  // a silent peer is dropped after two of these
};

}  // namespace norvu::broker
