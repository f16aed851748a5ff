// The program's own command-line options, --help and --version, answered before any window or
// display is needed; everything else on the command line is Qt's or the roles'.
#pragma once

#include <optional>

namespace norvu::linux_host {

// The exit code when the arguments ask for the help text or the version (printed on standard
// output); none otherwise.
std::optional<int> answerHelpOrVersion(int argc, const char* const* argv);

}  // namespace norvu::linux_host
