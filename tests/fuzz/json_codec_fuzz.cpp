// The JSON codec on any bytes: what decodes encodes without failing, to text that decodes to the
// same value and encodes to the same text again; decodeJsonObject agrees with decodeJson.
#include "base/json_codec.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvu;
    const QByteArrayView input = fuzz::bytes(data, size);
    const std::optional<QCborValue> value = decodeJson(input);
    FUZZ_CHECK(decodeJsonObject(input).has_value() == (value && value->isMap()));
    if (!value) {
        return 0;
    }
    const QByteArray text = encodeJson(*value);
    const std::optional<QCborValue> again = decodeJson(text);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *value);
    FUZZ_CHECK(encodeJson(*again) == text);
    return 0;
}
