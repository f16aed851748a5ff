// The broker's handle for one client connection. Handles are never reused within a process, so a
// stale handle can never reach a newer client.
#pragma once

#include <QtGlobal>

namespace norvu::broker {

using ConnectionId = quint64;

}  // namespace norvu::broker
