// The broker's relay settings ("registered" and "ice.config" members) from any JSON object:
// parsed or refused with FormatError; parsed settings keep every limit, and once merged with the
// compiled list they reach webrtcbin's form or are refused with ArgumentError, never anything else.
#include "base/failures.h"
#include "base/json_codec.h"
#include "fuzz_check.h"
#include "platform/gst_ice_servers.h"
#include "services/ice_server_configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvu;
    const std::optional<QCborMap> message = decodeJsonObject(fuzz::bytes(data, size));
    if (!message) {
        return -1;  // not worth keeping in the corpus
    }
    std::optional<BrokerIceServerConfiguration> configuration;
    try {
        configuration = parseBrokerIceServerConfiguration(*message);
    } catch (const FormatError&) {
        return 0;
    }
    FUZZ_CHECK(configuration.has_value() == message->contains(QStringLiteral("iceServers")));
    if (!configuration) {
        return 0;
    }
    const QList<IceServer>& servers = configuration->iceServers();
    FUZZ_CHECK(!servers.isEmpty() && servers.size() <= 8);
    FUZZ_CHECK(configuration->iceTtlSeconds() >= 60 && configuration->iceTtlSeconds() <= 604800);
    for (const IceServer& server : servers) {
        FUZZ_CHECK(!server.urls().isEmpty() && server.urls().size() <= 8);
        FUZZ_CHECK(std::all_of(server.urls().cbegin(), server.urls().cend(), isTurnUrl));
        FUZZ_CHECK(!server.username().isEmpty() && !server.credential().isEmpty());
    }
    const QList<IceServer> compiled{IceServer({QStringLiteral("stun:127.0.0.1:19302")}),
                                    IceServer({QStringLiteral("turn:127.0.0.1:3478")},
                                              QStringLiteral("user"), QStringLiteral("secret"))};
    const QList<IceServer> merged = mergeBrokerIceServers(*configuration, compiled);
    FUZZ_CHECK(merged == QList<IceServer>{compiled.first()} + servers);
    try {
        const GstIceServers gst = gstIceServers(merged);
        FUZZ_CHECK(gst.stunServer == QStringLiteral("stun://127.0.0.1:19302"));
    } catch (const ArgumentError&) {
        // A URL webrtcbin cannot take: the peer connection fails with this text.
    }
    return 0;
}
