// The subcommands of norvu_cli. Each takes the arguments after its name, prints its result and
// returns the exit code; it throws UsageError for a command line it cannot use and any Failure
// for a failure the user should read.
#pragma once

#include <QStringList>

namespace norvu::cli {

struct Command {
    const char* name;
    const char* usage;    // the arguments, as shown in the usage text
    const char* summary;  // what it does, for the help text
    int (*run)(const QStringList& arguments);
};

int deviceIdCommand(const QStringList& arguments);
int proofCommand(const QStringList& arguments);
int nonceCommand(const QStringList& arguments);
int normalizeDeviceIdCommand(const QStringList& arguments);
int parseBrokersCommand(const QStringList& arguments);
int controlDecodeCommand(const QStringList& arguments);
int launchRequestCommand(const QStringList& arguments);
int probeBrokerCommand(const QStringList& arguments);
int hostCommand(const QStringList& arguments);
int viewCommand(const QStringList& arguments);
int identityCommand(const QStringList& arguments);
int rotatePasswordCommand(const QStringList& arguments);
int unattendedCommand(const QStringList& arguments);
int addressBookCommand(const QStringList& arguments);

}  // namespace norvu::cli
