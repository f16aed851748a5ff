// A session on this computer's real facilities, as the program and the command-line tool run one:
// what they need of it without the controller behind it.
#pragma once

#include "presenters/session_presenter.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace norvu {

// The brokers given, the preferred one first, else the compiled ones; a viewer's alone when
// viewerOnly. Throws as the controller does for a list it cannot use.
std::shared_ptr<SessionPresenter> platformSession(std::optional<QStringList> brokerUrls = {},
                                                  bool viewerOnly = false);

}  // namespace norvu
