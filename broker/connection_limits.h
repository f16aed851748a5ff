// What one client connection may send before the broker refuses it or closes it, how often the
// broker checks that the peer is still there, and how many connections it keeps open at once.
#pragma once

#include <QtGlobal>

#include <chrono>

namespace norvu::broker {

struct ConnectionLimits {
    qint64 maxMessageBytes = 256 * 1024;  // an SDP with many candidates runs to tens of KiB
    // Sustained; a burst may reach twice this. Sized from the busiest honest client: a side of
    // a session sends about five messages and one per ICE candidate, which on a computer with
    // many addresses and a relay comes to forty. A viewer that opens sessions one after another
    // as fast as they set up (about 0.4 s each) then sends a hundred a second; a flood is
    // thousands.
    int messagesPerSecond = 100;
    std::chrono::milliseconds pingInterval{10000};  // a silent peer is dropped after two of these
    // A host whose device ID is claimed by a new connection must answer a ping within this, or it
    // is taken for gone and the new connection gets the ID: a host that lost its network and came
    // back is usable again at once, and a live host keeps its ID.
    std::chrono::milliseconds probeWindow{1000};
    // How long a new client may take to send the head of its first request (its WebSocket
    // handshake, or a browser's page request) before it is cut off.
    std::chrono::milliseconds requestHeadTimeout{10000};

    // Connections open at once, in all. Each costs a file descriptor and some tens of KiB of
    // buffers, so this is what bounds the broker's memory. The program raises its open-file limit
    // to fit it, so a client over it meets a clear refusal rather than a failed accept.
    int maxConnections = 20000;
    // Connections open at once from one remote address. Honest crowds behind one address are
    // large: an office or a carrier's NAT puts hundreds or thousands of hosts behind one IPv4
    // address, the soak test opens a hundred sessions from loopback and the relay benchmark is to
    // open 10,000 connections from 127.0.0.1. The default sits above all of these, so it never
    // cuts honest use and no address needs an exemption; it stops one runaway machine from
    // taking every slot of maxConnections. A broker facing the internet may lower it.
    int maxConnectionsPerAddress = 12000;
};

}  // namespace norvu::broker
