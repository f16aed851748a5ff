/*
 * Parks each paste under its sequence number until an answer, the time limit or a general drop
 * ends the wait. An answered or dropped entry leaves the map before it is completed, so a second
 * answer finds nothing.
 */
#include "services/control_command_ledger.h"

namespace norvu {

QCoro::Task<bool> ControlCommandLedger::waitForPasteAnswer(qint64 sequence,
                                                           std::chrono::milliseconds limit,
                                                           Clock& clock) {
    // Held here: the entry may be dropped while this waits.
    const auto paste = std::make_shared<PendingPaste>();
    _pendingPastes[sequence] = paste;
    const bool answered = co_await paste->answered.wait(limit, clock);
    // After a timeout the entry is still there, but only this wait's own one may go: a later wait
    // under the same number may have replaced it.
    const auto current = _pendingPastes.find(sequence);
    if (current != _pendingPastes.end() && current->second == paste) {
        _pendingPastes.erase(current);
    }
    co_return answered && paste->accepted;
}

void ControlCommandLedger::answerPaste(qint64 sequence, bool accepted) {
    const auto entry = _pendingPastes.find(sequence);
    if (entry == _pendingPastes.end()) {
        return;
    }
    const auto paste = entry->second;
    _pendingPastes.erase(entry);
    paste->accepted = accepted;
    paste->answered.complete();
}

void ControlCommandLedger::dropPendingPastes() {
    for (auto& [sequence, paste] : std::exchange(_pendingPastes, {})) {
        paste->answered.complete();  // accepted stays false
    }
}

}  // namespace norvu
