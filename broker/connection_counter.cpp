#include "connection_counter.h"

namespace norvu::broker {

namespace {

// An IPv4 client reaching a dual-stack socket shows as ::ffff:a.b.c.d; it is the same client as
// a.b.c.d. A link-local scope names the broker's interface, not the client, so it is dropped.
QHostAddress counted(const QHostAddress& address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4) {
        return QHostAddress(ipv4);
    }
    return QHostAddress(address.toIPv6Address());
}

}  // namespace

ConnectionCounter::ConnectionCounter(int maxTotal, int maxPerAddress)
    : _maxTotal(maxTotal), _maxPerAddress(maxPerAddress) {}

ConnectionCounter::Admission ConnectionCounter::admit(const QHostAddress& address) {
    if (_total >= _maxTotal) {
        return Admission::overTotal;
    }
    const QHostAddress key = counted(address);
    if (_perAddress.value(key) >= _maxPerAddress) {
        return Admission::overAddress;
    }
    ++_perAddress[key];
    ++_total;
    return Admission::admitted;
}

void ConnectionCounter::release(const QHostAddress& address) {
    const auto it = _perAddress.find(counted(address));
    if (it == _perAddress.end()) {
        return;
    }
    --_total;
    if (--it.value() == 0) {
        _perAddress.erase(it);
    }
}

int ConnectionCounter::countFrom(const QHostAddress& address) const {
    return _perAddress.value(counted(address));
}

}  // namespace norvu::broker
