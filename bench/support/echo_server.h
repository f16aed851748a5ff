// The reference server of the broker benchmarks: a plain QWebSocketServer that echoes every text
// message to its sender and does nothing else. A benchmark program runs it as a child of its own
// when started with `echoServerFlag`.
#pragma once

namespace norvu::bench {

inline constexpr char echoServerFlag[] = "--echo-server";

// Listens on a free loopback port, prints "listening <url>" and serves until killed; returns 2
// when it cannot listen.
int runEchoServer();

}  // namespace norvu::bench
