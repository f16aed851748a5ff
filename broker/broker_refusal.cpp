/*
 * Constructs a refusal, with the sentence kept by Failure and the code here.
 */
#include "broker_refusal.h"

namespace norvu::broker {

BrokerRefusal::BrokerRefusal(QString code, QString message)
    : Failure(std::move(message)), _code(std::move(code)) {}

}  // namespace norvu::broker
