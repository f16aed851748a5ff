// Commands over the stateless core: identities, proofs, parsers.
#include "cli_support.h"
#include "commands.h"

#include "base/control_protocol.h"
#include "base/json_codec.h"
#include "base/random_nonce.h"
#include "models/broker_endpoint_configuration.h"
#include "models/viewer_launch_request.h"
#include "services/address_book_service.h"
#include "services/auth_crypto.h"
#include "services/device_identity_service.h"

#include <QCborArray>
#include <QProcessEnvironment>

namespace norvu::cli {
namespace {

// Called before a command reads or prints anything, so a wrong command line ends in the usage
// error alone.
void requireNoArguments(const QStringList& arguments) {
    if (!arguments.isEmpty()) {
        throw UsageError("this command takes no arguments");
    }
}

}  // namespace

int deviceIdCommand(const QStringList& arguments) {
    const auto options = requireOptions(arguments, {"source", "value"});
    // The braces pass the source first and the value second. Both lookups find an entry, because
    // requireOptions throws when one is missing.
    printLine(DeviceIdentityService::deviceIdFor({options["source"], options["value"]}));
    return exitOk;
}

int proofCommand(const QStringList& arguments) {
    const auto options = requireOptions(arguments, {"device-id", "nonce", "session"});
    // The options are checked first, so a wrong command line fails before a password is asked for.
    // The password comes from standard input, which keeps it out of the process's command line.
    const QString password = readSecretLine(QStringLiteral("Password: "));
    printLine(AuthCrypto::createProofSync(options["device-id"], options["nonce"], password,
                                          options["session"]));
    return exitOk;
}

int nonceCommand(const QStringList& arguments) {
    requireNoArguments(arguments);
    printLine(randomNonce());
    return exitOk;
}

int normalizeDeviceIdCommand(const QStringList& arguments) {
    // The ID must arrive as one argument: 123 456 without quotes counts as two and is a usage
    // error.
    printLine(AddressBookService::normalizeDeviceId(requireSingleArgument(arguments)));
    return exitOk;
}

int parseBrokersCommand(const QStringList& arguments) {
    // Prints one endpoint per line. An empty result prints nothing and still exits with exitOk.
    for (const QString& endpoint : parseBrokerEndpoints(requireSingleArgument(arguments))) {
        printLine(endpoint);
    }
    return exitOk;
}

int controlDecodeCommand(const QStringList& arguments) {
    requireNoArguments(arguments);
    // Each input line gives exactly one output line, empty and undecodable ones included, so a
    // caller can match them by position. The loop runs until the end of input.
    while (const auto line = readInputLine()) {
        // The bytes are checked first because fromUtf8 replaces bad sequences, and the decoder
        // would then judge a text that was never sent.
        const auto message =
            isValidUtf8(*line) ? ControlProtocol::decode(QString::fromUtf8(*line)) : std::nullopt;
        printLine(message ? QString::fromUtf8(encodeJson(*message)) : QStringLiteral("invalid"));
    }
    return exitOk;
}

int launchRequestCommand(const QStringList& arguments) {
    ViewerLaunchRequest::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    // Copies the whole process environment into the map that tryParse takes, so the parser works
    // on plain data passed in by its caller.
    for (const QString& name : system.keys()) {
        environment.insert(name, system.value(name));
    }
    const auto request = ViewerLaunchRequest::tryParse(arguments, environment);
    // Arguments and environment that do not form a viewer request are a normal result here: the
    // word main is printed and the exit code is exitOk.
    if (!request) {
        printLine(QStringLiteral("main"));
        return exitOk;
    }
    // The password itself never leaves the process: only whether there is one.
    QCborMap json;
    json.insert(QStringLiteral("targetId"), request->targetId());
    json.insert(QStringLiteral("targetName"), request->targetName());
    json.insert(QStringLiteral("brokerUrls"), QCborArray::fromStringList(request->brokerUrls()));
    json.insert(QStringLiteral("useSavedCredential"), request->useSavedCredential());
    json.insert(QStringLiteral("hasTransientPassword"), request->transientPassword().has_value());
    printLine(QString::fromUtf8(encodeJson(json)));
    return exitOk;
}

}  // namespace norvu::cli
