// The head of a client's first request as the broker's gate reads it, and the web viewer's answer
// to it. Whatever arrives, the reading never looks past its limit, and an answer's head is lines
// of visible text, each ended by CR LF: nothing of the request can add a header or split one.
#include "fuzz_check.h"
#include "http_request_head.h"
#include "web_viewer_site.h"

#include <QCoreApplication>

#include <cstdint>

using namespace norvu::broker;

namespace {

bool isWellFormedHead(const QByteArray& answer) {
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (end < 0) {
        return false;
    }
    for (const QByteArray& line : answer.first(end + 2).split('\n')) {
        if (line.isEmpty()) {
            continue;  // after the last CR LF
        }
        if (!line.endsWith('\r')) {
            return false;
        }
        for (const char c : line.chopped(1)) {
            if (c < 32 || c == 127) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "http_request_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const WebViewerSite site(true);

    const QByteArrayView input = norvu::fuzz::bytes(data, size);
    const HttpRequestReading reading = readHttpRequestHead(input);
    const bool beyondLimit = input.size() > maxRequestHeadBytes;
    // The bytes past the limit never change what the head reads as.
    if (beyondLimit) {
        const HttpRequestReading within = readHttpRequestHead(input.first(maxRequestHeadBytes));
        const auto expected = within.status == HttpRequestReading::Status::incomplete
                                  ? HttpRequestReading::Status::tooLarge
                                  : within.status;
        FUZZ_CHECK(reading.status == expected);
    }
    if (reading.status != HttpRequestReading::Status::complete) {
        FUZZ_CHECK(!reading.head.has_value());
        return 0;
    }
    FUZZ_CHECK(reading.head.has_value());
    for (const bool secure : {false, true}) {
        const QByteArray answer = site.respond(*reading.head, secure);
        FUZZ_CHECK(answer.startsWith("HTTP/1.1 "));
        FUZZ_CHECK(isWellFormedHead(answer));
    }
    return 0;
}
