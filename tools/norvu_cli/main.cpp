// norvu_cli: the app library from the command line, for diagnostics and scripting.
#include "cli_support.h"
#include "commands.h"

#include "base/failure_text.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include "platform/windows/named_mutex.h"
#include "platform/windows/own_library_settings.h"
#endif

#include <array>

namespace norvu::cli {
namespace {

constexpr std::array commands{
    Command{"device-id", "--source SOURCE --value VALUE",
            "the device ID derived from a hardware identity", deviceIdCommand},
    Command{"proof", "--device-id ID --nonce NONCE --session SESSION",
            "the 64-digit password proof; the password is read from standard input", proofCommand},
    Command{"nonce", "", "a fresh challenge nonce", nonceCommand},
    Command{"normalize-device-id", "TEXT", "a typed device ID in its normal form",
            normalizeDeviceIdCommand},
    Command{"parse-brokers", "TEXT", "the broker endpoint list, one per line", parseBrokersCommand},
    Command{"control-decode", "",
            "each control message on standard input, decoded as compact JSON or \"invalid\"",
            controlDecodeCommand},
    Command{"launch-request", "[ARG...]",
            "the viewer launch request from the environment and the arguments, as JSON (never "
            "the password), or \"main\"",
            launchRequestCommand},
    Command{"probe-broker", "URL --mode host|viewer --device-id ID",
            "registers with a broker, prints \"registered in N ms\" and every message received "
            "as a JSON line; each JSON line typed on standard input is sent",
            probeBrokerCommand},
    Command{"host", "[--brokers LIST]",
            "this device's session controller in the host role, one line per notification; a "
            "request is approved only when \"y\" is typed",
            hostCommand},
    Command{"view", "TARGET_ID [--brokers LIST] [--stats] [--snapshot FILE] [--stay]",
            "asks once for a session with TARGET_ID, with the password read from standard "
            "input, and prints its notifications, its picture size and, with --stats, its "
            "rates; --snapshot writes the picture to FILE (PNG) each second; --stay keeps "
            "running after the session until terminated",
            viewCommand},
    Command{"identity", "[--show-password]",
            "this device's ID and ID source (and password); creates the password on first use",
            identityCommand},
    Command{"rotate-password", "[--show-password]", "replaces this device's password",
            rotatePasswordCommand},
    Command{"unattended", "status|enable|disable",
            "unattended access; enable reads a 10 to 128 character password from standard "
            "input, taking effect at the program's next start",
            unattendedCommand},
    Command{"address-book",
            "list|save DEVICE_ID NAME|import|rename ENTRY_ID NAME|remove ENTRY_ID|"
            "set-password DEVICE_ID",
            "the saved devices: list prints ENTRY_ID, DEVICE_ID and NAME separated by tabs; "
            "import saves each line of standard input, DEVICE_ID and NAME separated by a tab; "
            "set-password reads the password from standard input",
            addressBookCommand},
};

// The text in lines of at most 80 characters, each indented by the given spaces.
QString wrapped(const QString& text, qsizetype indent) {
    // The width includes the indent, so an indent of 22 leaves 58 characters for words. Words are
    // not split: a longer one gets a line of its own and sticks out past the limit.
    constexpr qsizetype width = 80;
    const QString margin(indent, u' ');
    QString lines;
    QString line;
    for (const QString& word : text.split(u' ')) {
        // The 1 is the space before the word. With an indent of 22 and 50 characters collected, a
        // word of 7 makes exactly 80 and stays, while one of 8 starts the next line. The isEmpty
        // test keeps an overlong first word from producing a blank line ahead of it.
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
            lines += margin + line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The loop stores a line only when the next word overflows it, so the last one is still
    // waiting here.
    return lines + margin + line + u'\n';
}

// Laid out for people and for help2man, which makes the man page from it.
QString usage() {
    QString text = QStringLiteral(
        "Usage: norvu_cli COMMAND [ARGUMENTS]\n"
        "\n"
        "Norvu Zedezar from the command line, for diagnostics and scripting: this device's\n"
        "identity, its address book, a broker, and sessions in the host and viewer roles.\n"
        "\n"
        "Commands:\n");
    for (const Command& command : commands) {
        text += QStringLiteral("  %1 %2\n")
                    .arg(QLatin1String(command.name), QLatin1String(command.usage));
        text += wrapped(QLatin1String(command.summary), 22);
    }
    return text + QStringLiteral(
                      "\n"
                      "Secrets:\n"
                      "  Passwords are read from standard input, never from the command line,\n"
                      "  and are not echoed at a terminal. The identity, unattended,\n"
                      "  address-book and host commands use the same secure store as the\n"
                      "  program: the Secret Service of the login session.\n"
                      "\n"
                      "Exit status:\n"
                      "  0 on success, 2 when a command fails (the reason on standard error), 64\n"
                      "  for a usage error.\n"
                      "\n"
                      "Options:\n"
                      "  -h, --help     show this text and exit\n"
                      "  --version      show the version and exit");
}

// Returns the exit code along with printing, so that run() can end with it in one statement.
// Asking for help with --help takes the other path: printLine and exitOk.
int printUsage() {
    printError(usage());
    return exitUsage;
}

// Expects the arguments without the program name and turns each outcome into the exit code of the
// process.
int run(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return printUsage();
    }
    // Only the first argument is looked at, so in "host --help" the option goes to hostCommand
    // instead.
    if (arguments.first() == QLatin1String("--help") || arguments.first() == QLatin1String("-h")) {
        printLine(usage());
        return exitOk;
    }
    if (arguments.first() == QLatin1String("--version")) {
        // The version is joined to the text at compile time, so NORVU_VERSION has to be defined as
        // a string literal.
        printLine(QStringLiteral("norvu_cli " NORVU_VERSION));
        return exitOk;
    }
    for (const Command& command : commands) {
        if (arguments.first() == QLatin1String(command.name)) {
            try {
                // The command's own name is cut off, so a command function sees its first real
                // argument at index 0.
                return command.run(arguments.mid(1));
            } catch (const UsageError& error) {
                // Wrong usage names the command and repeats the usage text. This handler has to
                // stand before the catch-all, which would otherwise take these errors too and
                // return exitFailure.
                printError(QStringLiteral("norvu_cli %1: %2")
                               .arg(QLatin1String(command.name), QString::fromUtf8(error.what())));
                return printUsage();
            } catch (...) {
                // A command that was called correctly but failed gives its reason alone, without
                // the usage text.
                printError(_errorText(std::current_exception()));
                return exitFailure;
            }
        }
    }
    // Reached only when no name matched. The comparison is case-sensitive, so "Host" ends here as
    // well.
    printError(QStringLiteral("unknown command: ") + arguments.first());
    return printUsage();
}

}  // namespace
}  // namespace norvu::cli

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    // Declared ahead of the application object, so it is destroyed after it and lasts for the
    // whole run of a command.
    const norvu::NamedMutex running(norvu::runningProgramMutexName);
    // Has to come before the QCoreApplication is constructed, so that its effect is already in
    // place while Qt starts up.
    norvu::useOnlyOwnLibrarySettings();
#endif
    QCoreApplication application(argc, argv);
    // The application object must exist by now, both for arguments() and for the event loop that
    // commands run on. Entry 0 is the program name and is dropped.
    return norvu::cli::run(application.arguments().mid(1));
}
