#include "services/broker_link_check.h"

#include <utility>

namespace norvu {

BrokerLinkCheck::BrokerLinkCheck(Clock& clock, std::chrono::milliseconds quiet,
                                 std::chrono::milliseconds answer, std::function<void()> probe,
                                 std::function<void()> lost)
    : _clock(clock),
      _quiet(quiet),
      _answer(answer),
      _sendProbe(std::move(probe)),
      _lost(std::move(lost)) {
    heard();
}

void BrokerLinkCheck::heard() {
    _awaitingAnswer = false;
    _next = _clock.schedule(_quiet, [this] { _probe(); });
}

void BrokerLinkCheck::_probe() {
    // Scheduled first: the probe may find the link gone and end this check.
    _next = _clock.schedule(_answer, [lost = _lost] { lost(); });
    _awaitingAnswer = true;
    _sendProbe();
}

}  // namespace norvu
