// The names the broker's instances use in their shared Redis. Every key and channel is built here
// from the broker's own prefix and a checked device ID or instance ID, so nothing a client sends
// can name another key or channel.
#pragma once

#include "connection_id.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace norvu::broker {

// The key that holds a device ID's host claim; the device ID is checked (letters, digits, "-",
// "_", ".") and upper-cased.
QByteArray claimKey(const QString& deviceId);
// The channel an instance receives on; other instances take it for alive while it is subscribed.
QByteArray instanceChannel(const QString& instanceId);
QByteArray instanceChannelPrefix();

// Who holds a claim: an instance and its connection. Immutable.
class ClaimHolder {
  public:
    ClaimHolder(QString instanceId, ConnectionId connection);

    const QString& instanceId() const noexcept { return _instanceId; }
    ConnectionId connection() const noexcept { return _connection; }

    // "<instance ID> <connection>", as the claim key holds it.
    QByteArray value() const;
    // None for anything but a value of that form.
    static std::optional<ClaimHolder> parse(const QByteArray& value);

  private:
    QString _instanceId;
    ConnectionId _connection;
};

// Whether the text can name an instance: 1 to 64 letters, digits, "-", "_" or ".".
bool isInstanceName(const QString& text);
// This run's instance ID: the name and a random suffix, so that a restarted instance never
// takes the claims of its former run for its own.
QString newInstanceId(const QString& name);

}  // namespace norvu::broker
