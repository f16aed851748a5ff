// The request head as the broker's gate reads it: what it acts on, and everything it refuses.
#include "http_request_head.h"

#include <gtest/gtest.h>

namespace norvu::broker {
namespace {

using Status = HttpRequestReading::Status;

// Feeds byte strings to readHttpRequestHead and checks the status it reports: complete with a
// parsed head, incomplete, too large or malformed. The fields of the head are read only after an
// assertion that the status is complete. The last test covers isPlainHost, a separate check on a
// host value.
TEST(HttpRequestHead, ReadsWhatTheBrokerActsOn) {
    const HttpRequestReading page = readHttpRequestHead(
        "GET /app.js?v=2 HTTP/1.1\r\nHost: 10.0.0.1:8787\r\nIf-None-Match: \"abc\"\r\n"
        "Accept: */*\r\n\r\n");
    ASSERT_EQ(page.status, Status::complete);
    EXPECT_EQ(page.head->method, "GET");
    // The query is cut off the path, while the host below keeps its port and the entity tag its
    // quotes.
    EXPECT_EQ(page.head->path, "/app.js");
    EXPECT_EQ(page.head->host, "10.0.0.1:8787");
    EXPECT_EQ(page.head->ifNoneMatch, "\"abc\"");
    EXPECT_FALSE(page.head->webSocketUpgrade);

    // Header names and the upgrade value match in any letter case, and Upgrade may stand anywhere
    // in the Connection list.
    const HttpRequestReading upgrade = readHttpRequestHead(
        "GET /ws HTTP/1.1\r\nhost: b\r\nUPGRADE: WebSocket\r\nConnection: keep-alive, Upgrade\r\n"
        "Sec-WebSocket-Key: x\r\n\r\n");
    ASSERT_EQ(upgrade.status, Status::complete);
    EXPECT_TRUE(upgrade.head->webSocketUpgrade);
}

TEST(HttpRequestHead, WaitsForTheEndOfTheHeadWithinItsLimit) {
    EXPECT_EQ(readHttpRequestHead("GET / HTTP/1.1\r\nHost: a\r\n").status, Status::incomplete);
    EXPECT_EQ(readHttpRequestHead("").status, Status::incomplete);
    // The fixed text before the filler is 19 bytes and the closing blank line adds 4. This head
    // has no end and is 19 over the limit; justOver comes to the limit plus 3, justUnder to the
    // limit minus 1.
    const QByteArray filler = "GET / HTTP/1.1\r\nX: " + QByteArray(maxRequestHeadBytes, 'a');
    EXPECT_EQ(readHttpRequestHead(filler).status, Status::tooLarge);
    // The end just past the limit is not looked for.
    const QByteArray justOver =
        "GET / HTTP/1.1\r\nX: " + QByteArray(maxRequestHeadBytes - 20, 'a') + "\r\n\r\n";
    EXPECT_EQ(readHttpRequestHead(justOver).status, Status::tooLarge);
    const QByteArray justUnder =
        "GET / HTTP/1.1\r\nX: " + QByteArray(maxRequestHeadBytes - 24, 'a') + "\r\n\r\n";
    EXPECT_EQ(readHttpRequestHead(justUnder).status, Status::complete);
}

TEST(HttpRequestHead, RefusesWhatIsNotAPlainRequest) {
    // Each entry breaks one rule in an otherwise acceptable head, so a failure, printed with its
    // text, points to the rule no longer enforced.
    for (const char* text : {
             "GET / HTTP/2\r\n\r\n",
             "GET http://other.test/ HTTP/1.1\r\n\r\n",
             "GET  / HTTP/1.1\r\n\r\n",
             "G(T / HTTP/1.1\r\n\r\n",
             "GET /\x01 HTTP/1.1\r\n\r\n",
             "GET / HTTP/1.1\nHost: a\r\n\r\n",
             "GET / HTTP/1.1\r\n\nHost: a\r\n\r\n",
             "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n",
             "GET / HTTP/1.1\r\nNo colon\r\n\r\n",
             "GET / HTTP/1.1\r\n: empty name\r\n\r\n",
             "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
             "GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n",
         }) {
        EXPECT_EQ(readHttpRequestHead(text).status, Status::malformed) << text;
    }
}

TEST(HttpRequestHead, EchoesOnlyPlainHosts) {
    for (const char* host : {"127.0.0.1:8787", "[::1]:8787", "broker.example.org"}) {
        EXPECT_TRUE(isPlainHost(host)) << host;
    }
    for (const char* host : {"", "a b", "a;b", "a'", "evil.test; script-src *", "a\"b"}) {
        EXPECT_FALSE(isPlainHost(host)) << host;
    }
    // Made of letters alone, so its length is what gets it refused.
    EXPECT_FALSE(isPlainHost(QByteArray(256, 'a')));
}

}  // namespace
}  // namespace norvu::broker
