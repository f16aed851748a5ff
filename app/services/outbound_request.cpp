#include "services/outbound_request.h"

namespace norvu {

void OutboundRequest::start(QString targetId, QString password, const QString& askedBroker) {
    _targetId = std::move(targetId);
    _password = std::move(password);
    _triedBrokers = {askedBroker};
    _discovering = true;
}

bool OutboundRequest::markTried(const QString& broker) {
    if (_triedBrokers.contains(broker)) {
        return false;
    }
    _triedBrokers.insert(broker);
    return true;
}

}  // namespace norvu
