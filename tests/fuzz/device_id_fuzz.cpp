// Typed device IDs: a text either normalises to an ID of the strict format, which normalises to
// itself and is rebuilt from its symbols, or is refused with ArgumentError; a text already in the
// strict format is its own normal form.
#include "base/device_id.h"
#include "base/failures.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvu;
    const QString text = fuzz::text(fuzz::bytes(data, size));
    const bool strict = DeviceId::pattern().match(text).hasMatch();
    std::optional<DeviceId> id;
    try {
        id = DeviceId::normalize(text);
    } catch (const ArgumentError&) {
        FUZZ_CHECK(!strict);
        return 0;
    }
    FUZZ_CHECK(!strict || id->text() == text);
    FUZZ_CHECK(DeviceId::pattern().match(id->text()).hasMatch());
    FUZZ_CHECK(DeviceId::looseQueryPattern().match(id->text()).hasMatch());
    FUZZ_CHECK(DeviceId::normalize(id->text()) == *id);
    const QString symbols = id->text().mid(3).remove(u'-');
    FUZZ_CHECK(DeviceId::fromSymbols(symbols) == *id);
    return 0;
}
