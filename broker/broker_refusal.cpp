#include "broker_refusal.h"

#include <QLatin1StringView>

#include <array>
#include <utility>

namespace norvu::broker {

namespace {

struct Sentence {
    const char* code;
    const char* text;
};

constexpr std::array sentences{
    Sentence{refusal::unknownType, "The broker does not accept this message type."},
    Sentence{refusal::notRegistered, "This connection must register first."},
    Sentence{refusal::alreadyRegistered, "This connection is already registered."},
    Sentence{refusal::deviceIdInUse, "This device ID is already online as a host."},
    Sentence{refusal::wrongClientMode, "Only a viewer can request a connection."},
    Sentence{refusal::deviceOffline, "The requested device is not online."},
    Sentence{refusal::unknownSession, "This connection takes no part in that session."},
    Sentence{refusal::iceUnavailable, "This broker does not issue relay credentials."},
    Sentence{refusal::rateLimited, "Too many messages."},
    Sentence{refusal::tooManyRequests,
             "The device is receiving too many requests. Try again in a moment."},
    Sentence{refusal::internalError, "The broker could not handle the message."},
    Sentence{refusal::registryUnavailable,
             "The broker cannot check this device ID right now. Try again in a moment."},
};

}  // namespace

BrokerRefusal::BrokerRefusal(QString code, QString message)
    : Failure(std::move(message)), _code(std::move(code)) {}

BrokerRefusal::BrokerRefusal(const wire::MemberError& error)
    : BrokerRefusal(QLatin1StringView(refusal::badMessage), error.message()) {}

BrokerRefusal BrokerRefusal::of(const QString& code) {
    for (const Sentence& sentence : sentences) {
        if (code == QLatin1StringView(sentence.code)) {
            return BrokerRefusal(code, QLatin1StringView(sentence.text));
        }
    }
    return BrokerRefusal(code, QString());
}

}  // namespace norvu::broker
