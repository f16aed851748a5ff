// Notices a broker link that has died without a word: a broker process that hangs, or a network
// that went away while the socket still looks open. After a quiet spell with nothing from the
// broker it asks for a sign of life, and a link that gives none in time counts as lost.
#pragma once

#include "base/clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace norvu {

class BrokerLinkCheck {
  public:
    // Starts watching at once: probe() after `quiet` with nothing heard, lost() when nothing is
    // heard within `answer` after that.
    BrokerLinkCheck(Clock& clock, std::chrono::milliseconds quiet, std::chrono::milliseconds answer,
                    std::function<void()> probe, std::function<void()> lost);
    BrokerLinkCheck(const BrokerLinkCheck&) = delete;
    BrokerLinkCheck& operator=(const BrokerLinkCheck&) = delete;

    // Something came from the broker: the quiet spell starts again.
    void heard();
    // A probe went out and nothing has been heard since.
    bool awaitingAnswer() const { return _awaitingAnswer; }

  private:
    void _probe();

    Clock& _clock;
    std::chrono::milliseconds _quiet;
    std::chrono::milliseconds _answer;
    std::function<void()> _sendProbe;
    std::function<void()> _lost;
    std::unique_ptr<ScheduledCall> _next;
    bool _awaitingAnswer = false;
};

}  // namespace norvu
