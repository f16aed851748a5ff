// The records of an ICE server list: one server as a peer connection takes it, and the broker's
// short-lived relay servers with their lifetime.
#pragma once

#include <QCborMap>
#include <QList>
#include <QString>
#include <QStringList>

namespace norvu {

// One entry of a peer connection's ICE server list. TURN entries carry a user name and a
// credential; STUN entries leave both empty.
class IceServer {
  public:
    explicit IceServer(QStringList urls, QString username = {}, QString credential = {});

    const QStringList& urls() const noexcept { return _urls; }
    const QString& username() const noexcept { return _username; }
    const QString& credential() const noexcept { return _credential; }

    // The map the WebRTC configuration takes: "urls", and "username" and "credential" when set.
    QCborMap toCbor() const;

    bool operator==(const IceServer&) const = default;

  private:
    QStringList _urls;
    QString _username;
    QString _credential;
};

// The broker's TURN servers and how long their credentials stay valid.
class BrokerIceServerConfiguration {
  public:
    BrokerIceServerConfiguration(QList<IceServer> iceServers, int iceTtlSeconds);

    const QList<IceServer>& iceServers() const noexcept { return _iceServers; }
    int iceTtlSeconds() const noexcept { return _iceTtlSeconds; }

    bool operator==(const BrokerIceServerConfiguration&) const = default;

  private:
    QList<IceServer> _iceServers;
    int _iceTtlSeconds;  // 60 to 604800
};

}  // namespace norvu
