// The broker's side of the wire that base does not know: the frames it reads and the relay
// credentials it hands out. Stateless.
#pragma once

#include "base/broker_protocol.h"
#include "turn_credential_issuer.h"

#include <QByteArrayView>
#include <QCborMap>

namespace norvu::broker {

wire::RelayCredentials relayCredentials(const TurnCredentials& credentials);

// The JSON object a text frame holds; throws a "bad_message" refusal for anything else.
QCborMap decodeClientMessage(QByteArrayView text);

}  // namespace norvu::broker
