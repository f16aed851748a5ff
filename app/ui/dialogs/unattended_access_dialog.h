// The unattended-access settings: whether a permanent password may open sessions, and that
// password, typed or generated.
#pragma once

#include "models/unattended_access_settings.h"
#include "presenters/home_view.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

namespace norvu {

// Opens with the question's current settings, the stored password in the field, masked. Save
// gives the settings shown, without a password when switched off, unless the question finds a
// problem with them: then the dialog shows it and stays open. None when the dialog is cancelled
// or dismissed (Cancel, Escape, a click beside it, or its window closed under it).
QCoro::Task<std::optional<UnattendedAccessSettings>> askForUnattendedAccess(
    QWidget* parent, UnattendedAccessQuestion question);

}  // namespace norvu
