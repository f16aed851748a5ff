/*
 * Scans the arguments in order and answers the first request for help or version on standard
 * output with exit code 0; without one it returns none and prints nothing.
 */
#include "program_help.h"

#include <cstdio>
#include <cstring>

namespace norvu::linux_host {

namespace {

// Laid out for people and for help2man, which makes the man page from it.
constexpr const char* helpText =
    "Usage: norvu_zedezar [QT-OPTION]...\n"
    "\n"
    "Norvu Zedezar, a remote-support program. Its main window shows this device's ID and\n"
    "password, lets someone you trust view this screen once you approve their request, and\n"
    "opens remote devices by ID and password, each in a viewer window of its own.\n"
    "\n"
    "There is one main window per login session and display: a second start brings the window\n"
    "of the remote session active last, or else the main window, forward and ends. Qt's own\n"
    "options, such as -display DISPLAY or -platform NAME, choose where the windows open.\n"
    "\n"
    "Secrets:\n"
    "  This device's password, the address book and the saved passwords live in the login\n"
    "  session's Secret Service (such as GNOME Keyring).\n"
    "\n"
    "Exit status:\n"
    "  0 when the window is closed or a second start has handed over, 1 when no window can be\n"
    "  opened (no display).\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text and exit\n"
    "  --version      show the version and exit\n";

}  // namespace

std::optional<int> answerHelpOrVersion(int argc, const char* const* argv) {
    // Starts at 1 to pass over the program's name. The first match wins, so "--version -h" prints
    // the version alone. Whole arguments are compared, wherever they stand: "--help=x" does not
    // match, but a "-h" given as another option's value does.
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--help") == 0 || std::strcmp(argv[index], "-h") == 0) {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (std::strcmp(argv[index], "--version") == 0) {
            // The two literals are joined by the compiler, so NORVU_VERSION has to be a macro for
            // a quoted string. puts adds the line break that the help text carries itself.
            std::puts("norvu_zedezar " NORVU_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace norvu::linux_host
