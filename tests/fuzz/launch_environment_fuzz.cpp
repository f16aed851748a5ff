// The viewer window's launch environment. The first byte says which variables are set (bits 0 to
// 5, in the order below) and whether the viewer flag is among the arguments (bit 6); the rest,
// cut at zero bytes, holds their values. A request is refused with FormatError or parsed; a parsed
// one passes the same request on to a child through its environment.
#include "base/device_id.h"
#include "base/failures.h"
#include "fuzz_check.h"
#include "models/viewer_launch_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace norvu;
    using Request = ViewerLaunchRequest;
    if (size == 0) {
        return 0;
    }
    const char* const names[] = {
        Request::targetIdVariable,           Request::nameVariable,
        Request::brokerUrlVariable,          Request::brokerUrlsVariable,
        Request::useSavedCredentialVariable, Request::transientPasswordVariable,
    };
    const std::uint8_t present = data[0];
    const QList<QByteArrayView> values = fuzz::fields(fuzz::bytes(data + 1, size - 1), '\0');
    Request::Environment environment;
    for (qsizetype i = 0; i < std::ssize(names); ++i) {
        if ((present & (1U << i)) != 0) {
            environment.insert(QString::fromLatin1(names[i]),
                               i < values.size() ? fuzz::text(values[i]) : QString());
        }
    }
    const bool flagged = (present & (1U << 6)) != 0;
    const QStringList arguments{
        QStringLiteral("norvu_zedezar"),
        flagged ? QString::fromLatin1(Request::viewerWindowFlag) : QStringLiteral("--other")};
    std::optional<Request> request;
    try {
        request = Request::tryParse(arguments, environment);
    } catch (const FormatError&) {
        FUZZ_CHECK(flagged);
        return 0;
    }
    FUZZ_CHECK(request.has_value() == flagged);
    if (!request) {
        return 0;
    }
    FUZZ_CHECK(DeviceId::pattern().match(request->targetId()).hasMatch());
    FUZZ_CHECK(!request->targetName().isEmpty());
    FUZZ_CHECK(request->useSavedCredential() || request->transientPassword());
    Request::Environment child;
    for (const auto& [name, value] : request->toChildEnvironment()) {
        child.insert(name, value);
    }
    FUZZ_CHECK(Request::tryParse(arguments, child) == request);
    return 0;
}
