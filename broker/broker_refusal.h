// A client message the broker will not act on. The code and the sentence go back to the sender in
// an "error" message; nothing reaches any other client.
#pragma once

#include "base/broker_protocol.h"
#include "base/failures.h"

namespace norvu::broker {

namespace refusal = wire::refusal;

class BrokerRefusal : public Failure {
  public:
    BrokerRefusal(QString code, QString message);
    // A member that breaks its rule: a "bad_message" that names it.
    explicit BrokerRefusal(const wire::MemberError& error);
    const QString& code() const noexcept { return _code; }
    // The "error" message that tells the sender.
    QCborMap error() const { return wire::error(_code, message()); }

    // The refusal of the code with the broker's one sentence for it; every code but
    // refusal::badMessage has one.
    static BrokerRefusal of(const QString& code);

  private:
    QString _code;
};

}  // namespace norvu::broker
