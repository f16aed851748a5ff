// Control messages from the other side of the data channel: decode never throws; a message it
// accepts decodes the same once re-encoded, and the encoder of its command, given the decoded
// arguments, writes a message that is accepted too.
#include "base/control_protocol.h"
#include "base/json_codec.h"
#include "fuzz_check.h"

namespace {

using namespace norvu;

// The message the program would send for the same command; none for the other types.
std::optional<QString> reencoded(const QCborMap& message) {
    const QString type = message.value(QStringLiteral("t")).toString();
    const qint64 sequence = message.value(QStringLiteral("seq")).toInteger();
    const auto number = [&](const char* key) {
        return message.value(QLatin1StringView(key)).toDouble();
    };
    if (type == QLatin1String("tap") || type == QLatin1String("longPress")) {
        return ControlProtocol::tap(sequence, number("x"), number("y"),
                                    type == QLatin1String("longPress"));
    }
    if (type == QLatin1String("swipe")) {
        return ControlProtocol::swipe(
            sequence, number("x1"), number("y1"), number("x2"), number("y2"),
            static_cast<int>(message.value(QStringLiteral("durationMs")).toInteger()));
    }
    if (type == QLatin1String("global")) {
        return ControlProtocol::global(message.value(QStringLiteral("action")).toString(),
                                       sequence);
    }
    if (type == QLatin1String("pasteText")) {
        return ControlProtocol::pasteText(sequence,
                                          message.value(QStringLiteral("text")).toString());
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<QCborMap> message =
        ControlProtocol::decode(fuzz::text(fuzz::bytes(data, size)));
    if (!message) {
        return 0;
    }
    FUZZ_CHECK(ControlProtocol::decode(QString::fromUtf8(encodeJson(*message))) == message);
    if (const std::optional<QString> command = reencoded(*message)) {
        const std::optional<QCborMap> decoded = ControlProtocol::decode(*command);
        FUZZ_CHECK(decoded.has_value());
        FUZZ_CHECK(decoded->value(QStringLiteral("t")) == message->value(QStringLiteral("t")));
        FUZZ_CHECK(decoded->value(QStringLiteral("seq")) == message->value(QStringLiteral("seq")));
    }
    return 0;
}
