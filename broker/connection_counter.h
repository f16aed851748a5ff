// The open connections counted in total and per remote address, against the caps of
// ConnectionLimits, so one machine (or a crowd of them) cannot take every socket the broker has.
#pragma once

#include <QHash>
#include <QHostAddress>

namespace norvu::broker {

class ConnectionCounter {
  public:
    enum class Admission { admitted, overTotal, overAddress };

    ConnectionCounter(int maxTotal, int maxPerAddress);

    // Counts one more connection from `address` unless a cap is reached; the total cap is
    // checked first.
    Admission admit(const QHostAddress& address);
    // Gives back the count of one admitted connection from `address`.
    void release(const QHostAddress& address);

    int total() const noexcept { return _total; }
    int countFrom(const QHostAddress& address) const;

  private:
    int _maxTotal;
    int _maxPerAddress;
    int _total = 0;
    QHash<QHostAddress, int> _perAddress;  // only addresses with a connection open
};

}  // namespace norvu::broker
