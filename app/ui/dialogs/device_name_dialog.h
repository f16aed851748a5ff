// Asking for the name a saved device goes by.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace norvu {

// The name as typed, untrimmed, when the user confirms (with the confirm button, even blank, or
// with Enter in the field, only when it holds more than blanks); none when the dialog is cancelled
// or dismissed (Cancel, Escape, a click beside it, or its window closed under it). The name's
// rules are the address book's to check.
QCoro::Task<std::optional<QString>> askForDeviceName(QWidget* parent, QString confirmLabel,
                                                     QString deviceId, QString initialName,
                                                     QString title);

}  // namespace norvu
