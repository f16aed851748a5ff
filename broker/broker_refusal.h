// A client message the broker will not act on. The code and the sentence go back to the sender in
// an "error" message; nothing reaches any other client.
#pragma once

#include "base/failures.h"

namespace norvu::broker {

// The "code" texts of the broker's "error" messages.
namespace refusal {
inline constexpr char badMessage[] = "bad_message";  // not a JSON object, or a member is wrong
inline constexpr char unknownType[] = "unknown_type";
inline constexpr char notRegistered[] = "not_registered";
inline constexpr char alreadyRegistered[] = "already_registered";
inline constexpr char deviceIdInUse[] = "device_id_in_use";
inline constexpr char wrongClientMode[] = "wrong_client_mode";
inline constexpr char deviceOffline[] = "device_offline";
inline constexpr char unknownSession[] = "unknown_session";
inline constexpr char iceUnavailable[] = "ice_unavailable";
inline constexpr char rateLimited[] = "rate_limited";           // the connection is closed after it
inline constexpr char tooManyRequests[] = "too_many_requests";  // for one host, from all viewers
inline constexpr char internalError[] = "internal_error";
// A cluster's instance cannot check a host's device ID with the others right now.
inline constexpr char registryUnavailable[] = "registry_unavailable";
}  // namespace refusal

class BrokerRefusal : public Failure {
  public:
    BrokerRefusal(QString code, QString message);
    const QString& code() const noexcept { return _code; }

  private:
    QString _code;
};

}  // namespace norvu::broker
