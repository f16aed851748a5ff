// What one broker instance receives from another over Redis: any bytes either decode to an
// envelope, which encodes back to bytes that decode to the same envelope, or fail with a format
// error.
#include "cluster/cluster_envelope.h"
#include "fuzz_check.h"

#include "base/failures.h"

namespace {

using namespace norvu;
using namespace norvu::broker;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size).toByteArray();
    try {
        const ClusterEnvelope envelope = ClusterEnvelope::decode(bytes);
        const QByteArray again = envelope.encode();
        FUZZ_CHECK(ClusterEnvelope::decode(again).encode() == again);
    } catch (const FormatError&) {
    }
    return 0;
}
