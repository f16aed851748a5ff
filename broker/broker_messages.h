// The messages the broker writes and the checks on the members it reads. Stateless; every builder
// inserts members in the order they go on the wire.
#pragma once

#include "turn_credential_issuer.h"

#include <QByteArrayView>
#include <QCborMap>
#include <QString>

namespace norvu::broker {

QCborMap iceConfigMessage(const TurnCredentials& credentials);

// The message with "turnRestEnabled" and the ICE members appended.
QCborMap withIceMembers(QCborMap message, const TurnCredentials& credentials);

// The message with "fromId" set to the sender, placed before "sessionId" so that the session ID
// stays last; a "fromId" the sender wrote itself is dropped. The message must have a "sessionId".
QCborMap withSender(const QCborMap& message, const QString& fromId);

// The JSON object a text frame holds; throws a "bad_message" refusal for anything else.
QCborMap decodeClientMessage(QByteArrayView text);

// A member that must be a JSON string; throws a "bad_message" refusal otherwise.
QString requireText(const QCborMap& message, const QString& key);

// A member that must hold a device ID, returned upper-cased: 1 to 64 letters, digits, "-", "_"
// or ".". Throws a "bad_message" refusal otherwise.
QString requireDeviceId(const QCborMap& message, const QString& key);

}  // namespace norvu::broker
