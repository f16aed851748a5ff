// The broker's protocol handling, driven as the server drives it. The first byte says whether the
// broker issues relay settings (bit 0); then each line is one event of four connections: its first
// byte picks the connection (bits 0 and 1) and the event (bits 2 and 3: a text frame, the rest of
// the line, twice as likely; the connection closing; a probed host answering). Every frame gets at
// most the answers the protocol has, each a JSON object with a type, and nothing goes to a
// connection that is gone; a refusal goes only to its sender, or to the claim a probed host's
// answer refuses.
#include "base/broker_protocol.h"
#include "base/json_codec.h"
#include "broker_router.h"
#include "fuzz_check.h"

#include <QSet>

#include <functional>

namespace {

using namespace norvu;
using namespace norvu::broker;

// A refusal may go only where refusals is true.
void checkDeliveries(const std::vector<Delivery>& deliveries, const QSet<ConnectionId>& open,
                     const std::function<bool(ConnectionId)>& refusals) {
    for (const Delivery& delivery : deliveries) {
        FUZZ_CHECK(open.contains(delivery.to()));
        const std::optional<wire::MessageType> type = wire::typeOf(delivery.message());
        FUZZ_CHECK(type.has_value());
        FUZZ_CHECK(decodeJsonObject(encodeJson(delivery.message())) == delivery.message());
        if (type == wire::MessageType::error) {
            FUZZ_CHECK(refusals(delivery.to()));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::optional<TurnCredentialIssuer> turn;
    if ((data[0] & 1U) != 0) {
        turn.emplace(QStringList{QStringLiteral("turn:127.0.0.1:3478?transport=udp")},
                     QByteArrayLiteral("secret"), 600, [] { return qint64(1700000000); });
    }
    BrokerRouter router(std::move(turn));
    QSet<ConnectionId> open{1, 2, 3, 4};
    for (const QByteArrayView line : fuzz::fields(fuzz::bytes(data + 1, size - 1), '\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const auto event = static_cast<std::uint8_t>(line.front());
        const ConnectionId connection = 1 + (event & 3U);
        if (!open.contains(connection)) {
            continue;  // the server hears nothing more from a closed connection
        }
        switch ((event >> 2) & 3U) {
            case 2:
                open.remove(connection);
                checkDeliveries(router.handleClosed(connection), open,
                                [](ConnectionId) { return false; });
                break;
            case 3:
                // The claim held for the host is refused.
                checkDeliveries(router.handleProbeAnswered(connection), open,
                                [connection](ConnectionId to) { return to != connection; });
                break;
            default:
                checkDeliveries(router.handleText(connection, line.sliced(1)), open,
                                [connection](ConnectionId to) { return to == connection; });
        }
        for (const ConnectionId probed : router.takeProbes()) {
            FUZZ_CHECK(open.contains(probed));
        }
    }
    return 0;
}
