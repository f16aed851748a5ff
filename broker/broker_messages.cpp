#include "broker_messages.h"

#include "base/json_codec.h"
#include "broker_refusal.h"

namespace norvu::broker {

wire::RelayCredentials relayCredentials(const TurnCredentials& credentials) {
    return {credentials.urls(), credentials.username(), credentials.credential(),
            credentials.expiresAt(), credentials.ttlSeconds()};
}

QCborMap decodeClientMessage(QByteArrayView text) {
    std::optional<QCborMap> message = decodeJsonObject(text);
    if (!message) {
        throw BrokerRefusal(refusal::badMessage,
                            QStringLiteral("A message must be one JSON object."));
    }
    return *std::move(message);
}

}  // namespace norvu::broker
