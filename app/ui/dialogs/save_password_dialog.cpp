/*
 * Words the question about storing a password, sets it up in a ConfirmDialog and passes on the
 * task that answerOf returns for that dialog.
 */
#include "ui/dialogs/save_password_dialog.h"

#include "ui/dialogs/confirm_dialog.h"
#include "views/material_icon.h"
#include "views/theme_colors.h"

namespace norvu {

// This is a plain function, not a coroutine: the dialog is created during the call itself, before
// the caller awaits the returned task.
QCoro::Task<std::optional<bool>> askToSaveRemotePassword(QWidget* parent, QString deviceName,
                                                         bool replacing) {
    QString body =
        QStringLiteral("Norvu Zedezar can store the password currently entered for ") + deviceName +
        QStringLiteral(
            " in this PC's protected credential storage. It is kept separate from address-book "
            "data and is never sent to the broker. Saving it lets you connect by clicking the "
            "device.");
    // Replacing adds one sentence to the body; the title, the buttons and the meaning of the
    // answer stay the same.
    if (replacing) {
        body += QStringLiteral(" This replaces any password already saved for this device.");
    }
    auto* dialog =
        new ConfirmDialog(parent, QStringLiteral("Save this password?"), body,
                          QStringLiteral("Don't save password"), QStringLiteral("Save securely"));
    dialog->cancelButton()->setObjectName(QStringLiteral("address-book-password-dont-save"));
    dialog->confirmButton()->setObjectName(QStringLiteral("address-book-password-save"));
    dialog->confirmButton()->setIcon(materialIcon(MaterialGlyph::lock, colors::onAccent));
    return answerOf(dialog);
}

}  // namespace norvu
