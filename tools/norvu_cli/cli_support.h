// What every norvu_cli command shares: the usage error, option parsing, and reading and writing
// the standard streams as UTF-8 lines (a Windows console as the letters it shows).
#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace norvu::cli {

// Exit codes of the tool.
inline constexpr int exitOk = 0;
inline constexpr int exitFailure = 2;
inline constexpr int exitUsage = 64;

// A command line the tool cannot understand; main prints the usage and exits with exitUsage.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "--name value" pairs, each of the given names required exactly once.
QMap<QString, QString> requireOptions(const QStringList& arguments, const QStringList& names);
// Exactly one positional argument.
QString requireSingleArgument(const QStringList& arguments);

void printLine(const QString& text);
void printError(const QString& text);

// One line from standard input without its line end, or none at the end of input. Invalid UTF-8
// is reported through validUtf8 instead of being patched over.
std::optional<QByteArray> readInputLine();
bool isValidUtf8(const QByteArray& bytes);

// A secret from standard input: one line, never echoed when typed at a terminal.
QString readSecretLine(const QString& prompt);

// Runs an asynchronous command on the application's event loop until it finishes; gives its exit
// code or throws its failure.
int runAsync(const std::function<QCoro::Task<int>()>& command);

}  // namespace norvu::cli
