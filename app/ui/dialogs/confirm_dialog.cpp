/*
 * Builds a question with two buttons and turns the way it ends into an optional boolean, by giving
 * each button its own result code.
 */
#include "ui/dialogs/confirm_dialog.h"

#include "ui/dialogs/dialog_awaiter.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/dialogs/window_modal.h"

#include <QPointer>

namespace norvu {

ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const QString& body,
                             const QString& cancelLabel, const QString& confirmLabel)
    : QDialog(parent),
      _cancel(makeDialogButton(cancelLabel, "text", this)),
      _confirm(makeDialogButton(confirmLabel, "primary", this)) {
    QVBoxLayout* layout = layOutDialog(this, title);
    layout->addWidget(makeDialogText(body, this));
    addDialogButtons(layout, {_cancel, _confirm});
    // Not reject(), whose code 0 Escape gives as well: declined is 2, one above Accepted, so
    // answerOf can tell a "no" from a dismissal.
    connect(_cancel, &QPushButton::clicked, this, [this] { done(declined); });
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
}

QCoro::Task<std::optional<bool>> answerOf(ConfirmDialog* dialog) {
    // The parent may delete the dialog during the wait; this pointer then turns null, where the
    // raw one would dangle.
    const QPointer<ConfirmDialog> asked(dialog);
    openWindowModal(dialog);
    const std::optional<int> result = co_await awaitDialogResult(dialog);
    if (asked) {
        asked->deleteLater();
    }
    // An empty result equals neither code, so it falls through to no answer, just like Rejected.
    if (result == QDialog::Accepted) {
        co_return true;
    }
    if (result == ConfirmDialog::declined) {
        co_return false;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> askToConfirm(QWidget* parent, QString title, QString body,
                                              QString cancelLabel, QString confirmLabel) {
    return answerOf(new ConfirmDialog(parent, title, body, cancelLabel, confirmLabel));
}

}  // namespace norvu
