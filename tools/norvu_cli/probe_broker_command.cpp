// probe-broker: registers with one broker the way the program does, then shows every message the
// broker sends and sends every JSON line typed on standard input, until interrupted.
#include "cli_support.h"
#include "commands.h"
#include "input_lines.h"

#include "base/completion.h"
#include "base/failure_text.h"
#include "base/failures.h"
#include "base/json_codec.h"
#include "base/termination_signal_watcher.h"
#include "models/broker_endpoint_configuration.h"
#include "services/signaling_client.h"

#include <QElapsedTimer>

namespace norvu::cli {
namespace {

// The text a failure is shown with: its own message, which for a probe matters more than
// hiding details.
QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& error) {
        return error.message();
    } catch (...) {
        return _errorText(std::current_exception());
    }
}

// Sends each complete line of standard input as one message.
class InputForwarder {
  public:
    explicit InputForwarder(SignalingClient& client) : _client(client) {
        // At the end of input the broker is still listened to.
        QObject::connect(&_input, &InputLines::lineRead,
                         [this](const QByteArray& line) { _sendLine(line); });
    }

  private:
    void _sendLine(const QByteArray& line) {
        if (line.isEmpty()) {
            return;
        }
        const auto message = decodeJsonObject(line);
        if (!message) {
            printError(QStringLiteral("Not sent: each line must be one JSON object."));
            return;
        }
        try {
            _client.send(*message);
        } catch (...) {
            printError(QStringLiteral("Not sent: ") + failureText(std::current_exception()));
        }
    }

    SignalingClient& _client;
    InputLines _input;
};

QCoro::Task<int> probe(QString url, QString mode, QString deviceId) {
    bool registered = false;
    QList<QCborMap> early;  // messages that arrive before the registration line is printed
    Completion finished;
    int exitCode = exitOk;
    SignalingClient client(
        [&](QCborMap message) -> QCoro::Task<void> {
            if (registered) {
                printLine(QString::fromUtf8(encodeJson(message)));
            } else {
                early.append(message);
            }
            co_return;
        },
        [&](std::exception_ptr error) {
            printError(error ? QStringLiteral("Broker connection failed: ") + failureText(error)
                             : QStringLiteral("Broker disconnected"));
            exitCode = exitFailure;
            finished.complete();
        });
    TerminationSignalWatcher termination;
    QObject::connect(&termination, &TerminationSignalWatcher::terminationRequested,
                     [&finished] { finished.complete(); });

    QElapsedTimer clock;
    clock.start();
    try {
        co_await client.zedezar(mode, deviceId, QUrl(url));
    } catch (...) {
        printError(failureText(std::current_exception()));
        co_return exitFailure;
    }
    printLine(QStringLiteral("registered in %1 ms").arg(clock.elapsed()));
    registered = true;
    for (const QCborMap& message : early) {
        printLine(QString::fromUtf8(encodeJson(message)));
    }
    InputForwarder input(client);
    while (!co_await finished.wait(std::chrono::hours(24))) {
    }
    co_await client.close();
    co_return exitCode;
}

}  // namespace

int probeBrokerCommand(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        throw UsageError("missing broker URL");
    }
    const auto options = requireOptions(arguments.mid(1), {"mode", "device-id"});
    const QStringList endpoints = parseBrokerEndpoints(arguments.first());
    if (endpoints.size() != 1) {
        throw UsageError("give exactly one broker URL");
    }
    return runAsync(
        [&] { return probe(endpoints.first(), options["mode"], options["device-id"]); });
}

}  // namespace norvu::cli
