// The ICE server list in the forms webrtcbin takes: one STUN server as "stun://host:port", and
// TURN servers as "turn://user:credential@host:port?transport=..." with the user name and the
// credential percent-encoded, so that any character in them survives the trip through the URI.
#pragma once

#include "models/ice_server.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace norvu {

struct GstIceServers {
    // webrtcbin takes a single STUN server: the first one listed.
    std::optional<QString> stunServer;
    QStringList turnServers;

    bool operator==(const GstIceServers&) const = default;
};

// Throws ArgumentError naming the URL that is not a STUN or TURN address, or a TURN entry without
// a user name or credential.
GstIceServers gstIceServers(const QList<IceServer>& servers);

}  // namespace norvu
