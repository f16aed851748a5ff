// Awaiting a dialog without a nested event loop. QCoro's signal awaiter would wait for ever when
// the dialog is destroyed before it finishes (its window closed under it), so this one also
// wakes on destruction.
#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

namespace norvu {

// The dialog's result code once it finishes; none when it is destroyed first (or is null). The
// awaiting coroutine resumes from the event loop, never inside the dialog's own signal, so it may
// delete the dialog at once. Call it once the dialog is shown.
QCoro::Task<std::optional<int>> awaitDialogResult(QDialog* dialog);

}  // namespace norvu
