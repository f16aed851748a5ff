// The viewer's side of the control channel's bookkeeping: the sequence numbers its commands carry
// and the pastes that wait for the remote side's answer. Every wait it hands out ends: with the
// answer, or as not accepted when the session or channel goes.
#pragma once

#include "base/clock.h"
#include "base/completion.h"

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <chrono>
#include <map>
#include <memory>

namespace norvu {

class ControlCommandLedger {
  public:
    // The number the next command carries; commands are numbered from 1.
    qint64 nextSequence() const { return _nextSequence; }
    qint64 takeSequence() { return _nextSequence++; }

    // Waits for the answer to the paste numbered sequence, which counts as pending from the
    // call on (before its message is sent, so an early answer is not lost). True when the remote
    // side accepted it within the limit; false when it refused, did not answer in time, or
    // everything pending was dropped.
    QCoro::Task<bool> waitForPasteAnswer(qint64 sequence, std::chrono::milliseconds limit,
                                         Clock& clock);
    // The remote side's answer; one for a paste not waited for is ignored.
    void answerPaste(qint64 sequence, bool accepted);
    // Ends every pending paste as not accepted.
    void dropPendingPastes();

  private:
    struct PendingPaste {
        Completion answered;
        bool accepted = false;
    };

    qint64 _nextSequence = 1;
    std::map<qint64, std::shared_ptr<PendingPaste>> _pendingPastes;
};

}  // namespace norvu
