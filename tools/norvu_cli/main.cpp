// norvu_cli: the app library from the command line, for diagnostics and scripting.
#include "cli_support.h"
#include "commands.h"

#include "base/failure_text.h"

#include <QCoreApplication>

#include <array>

namespace norvu::cli {
namespace {

constexpr std::array commands{
    Command{"device-id", "--source SOURCE --value VALUE", deviceIdCommand},
    Command{"proof", "--device-id ID --nonce NONCE --session SESSION  (password on stdin)",
            proofCommand},
    Command{"nonce", "", nonceCommand},
    Command{"normalize-device-id", "TEXT", normalizeDeviceIdCommand},
    Command{"parse-brokers", "TEXT", parseBrokersCommand},
    Command{"control-decode", "  (messages on stdin, one per line)", controlDecodeCommand},
    Command{"launch-request", "[ARG...]", launchRequestCommand},
    Command{"probe-broker", "URL --mode host|viewer --device-id ID", probeBrokerCommand},
    Command{"host", "[--brokers LIST]", hostCommand},
    Command{"view", "TARGET_ID [--brokers LIST] [--stats] [--stay]  (password on stdin)",
            viewCommand},
    Command{"identity", "[--show-password]", identityCommand},
    Command{"rotate-password", "[--show-password]", rotatePasswordCommand},
    Command{"unattended", "status|enable|disable  (enable reads the password on stdin)",
            unattendedCommand},
    Command{"address-book",
            "list|save DEVICE_ID NAME|rename ENTRY_ID NAME|remove ENTRY_ID|set-password DEVICE_ID"
            "  (password on stdin)",
            addressBookCommand},
};

int printUsage() {
    printError(QStringLiteral("usage: norvu_cli COMMAND [ARGUMENTS]\ncommands:"));
    for (const Command& command : commands) {
        printError(QStringLiteral("  %1 %2").arg(QLatin1String(command.name),
                                                 QLatin1String(command.usage)));
    }
    return exitUsage;
}

int run(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return printUsage();
    }
    for (const Command& command : commands) {
        if (arguments.first() == QLatin1String(command.name)) {
            try {
                return command.run(arguments.mid(1));
            } catch (const UsageError& error) {
                printError(QStringLiteral("norvu_cli %1: %2")
                               .arg(QLatin1String(command.name), QString::fromUtf8(error.what())));
                return printUsage();
            } catch (...) {
                printError(_errorText(std::current_exception()));
                return exitFailure;
            }
        }
    }
    printError(QStringLiteral("unknown command: ") + arguments.first());
    return printUsage();
}

}  // namespace
}  // namespace norvu::cli

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return norvu::cli::run(application.arguments().mid(1));
}
