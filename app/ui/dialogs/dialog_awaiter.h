// Awaiting a dialog without a nested event loop. QCoro's signal awaiter would wait for ever when
// the dialog is destroyed before it finishes (its window closed under it), so this one also
// wakes on destruction.
#pragma once

#include "ui/dialogs/window_modal.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>
#include <type_traits>

namespace norvu {

// The dialog's result code once it finishes; none when it is destroyed first (or is null). The
// awaiting coroutine resumes from the event loop, never inside the dialog's own signal, so it may
// delete the dialog at once. Call it once the dialog is shown.
QCoro::Task<std::optional<int>> awaitDialogResult(QDialog* dialog);

// Opens the dialog window-modal and waits for it: what answer reads from it once it was accepted,
// none when it was dismissed or destroyed first. The dialog is let go of afterwards.
template <typename Dialog, typename Answer>
QCoro::Task<std::optional<std::invoke_result_t<Answer, Dialog&>>> askWindowModal(Dialog* asked,
                                                                                 Answer answer) {
    const QPointer<Dialog> dialog = asked;
    openWindowModal(dialog);
    const std::optional<int> result = co_await awaitDialogResult(dialog);
    if (!dialog) {
        co_return std::nullopt;
    }
    dialog->deleteLater();
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return answer(*dialog);
}

}  // namespace norvu
