// Broker endpoint lists as typed or passed in the environment: a text gives 1 to 8 distinct
// endpoints or a FormatError; the list joined again parses to itself (the viewer window gets its
// brokers that way), and reordering and choosing the next endpoint stay within the list.
#include "base/failures.h"
#include "fuzz_check.h"
#include "models/broker_endpoint_configuration.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvu;
    const QString text = fuzz::text(fuzz::bytes(data, size));
    QStringList endpoints;
    try {
        endpoints = parseBrokerEndpoints(text);
    } catch (const FormatError&) {
        return 0;
    }
    FUZZ_CHECK(!endpoints.isEmpty() && endpoints.size() <= 8);
    FUZZ_CHECK(QSet<QString>(endpoints.cbegin(), endpoints.cend()).size() == endpoints.size());
    FUZZ_CHECK(parseBrokerEndpoints(endpoints.join(u',')) == endpoints);
    QSet<QString> tried;
    for (const QString& endpoint : endpoints) {
        const QStringList first = prioritizeBrokerEndpoint(endpoints, endpoint);
        FUZZ_CHECK(first.first() == endpoint && first.size() == endpoints.size());
        const std::optional<QString> next = nextUntriedBrokerEndpoint(endpoints, endpoint, tried);
        FUZZ_CHECK(next && endpoints.contains(*next) && !tried.contains(*next));
        tried.insert(endpoint);
    }
    FUZZ_CHECK(!nextUntriedBrokerEndpoint(endpoints, {}, tried));
    return 0;
}
