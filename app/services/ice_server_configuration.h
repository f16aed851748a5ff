// The ICE server lists of peer connections: the compiled list (a STUN server and an optional TURN
// relay fixed by the build) and the broker's short-lived TURN servers, which replace the compiled
// relay while they are fresh. Stateless; the session controller keeps the list in use.
#pragma once

#include "models/ice_server.h"

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace norvu {

// The build-time texts the compiled list is made from.
struct CompiledIceSettings {
    QString turnUrls = {};  // comma-separated
    QString turnUsername = {};
    QString turnCredential = {};
    QString defaultStunUrl = {};
};

// The compiled list: the default STUN entry, then one TURN entry when all three relay settings are
// given. Throws FormatError when only some are given or the TURN URLs are not all turn:/turns:.
QList<IceServer> buildIceServers();
QList<IceServer> buildIceServers(const CompiledIceSettings& settings);

// The broker's ICE members of "registered" or "ice.config"; none when the message has no
// "iceServers" member. Throws FormatError "The broker TURN configuration is invalid." for members
// that break any rule.
std::optional<BrokerIceServerConfiguration> parseBrokerIceServerConfiguration(
    const QCborMap& message);

// The list to use while the broker configuration is fresh: the compiled entries that are not
// TURN entries and have usable URLs, followed by the broker's servers.
QList<IceServer> mergeBrokerIceServers(const BrokerIceServerConfiguration& configuration,
                                       const QList<IceServer>& compiledServers);

// True for a turn: or turns: URL (scheme in any case) without white space and with text after the
// scheme.
bool isTurnUrl(const QString& url);

// The URLs a "urls" value holds: a non-empty text, or a list of at most 8 texts of 1 to 512
// characters each; the empty list for anything else.
QStringList parseUrlList(const QCborValue& value);

}  // namespace norvu
