// The broker's event log: one line per event on stderr, timestamped unless stderr is the journal,
// which stamps lines itself. Callers pass only facts that are safe to keep (connection numbers,
// addresses, device IDs, session IDs), never message bodies or credentials.
#pragma once

#include "connection_id.h"

#include <QString>

namespace norvu::broker {

void writeLogLine(const QString& text);

// "connection N", as log lines name a connection.
QString connectionLabel(ConnectionId connection);

}  // namespace norvu::broker
