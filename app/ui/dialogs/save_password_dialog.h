// The question whether to keep the typed password of a device being saved in the secure store.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace norvu {

// True to store the password, false not to, none when the dialog was dismissed (Escape, a click
// beside it, or its window closed under it).
QCoro::Task<std::optional<bool>> askToSaveRemotePassword(QWidget* parent, QString deviceName,
                                                         bool replacing);

}  // namespace norvu
