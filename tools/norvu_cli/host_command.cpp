// host: this device's session controller in the host role, from the command line. Prints one line
// per notification and asks on the terminal before approving a request.
#include "cli_support.h"
#include "commands.h"
#include "controller_run.h"

#include "main/platform_dependencies.h"
#include "models/broker_endpoint_configuration.h"
#include "services/remote_session_controller.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace norvu::cli {
namespace {

// Asks about each authenticated request once and answers it with the next line typed: "y"
// approves, anything else declines, and the end of input declines every request from then on.
class ApprovalPrompt {
  public:
    explicit ApprovalPrompt(std::shared_ptr<RemoteSessionController> controller)
        : _controller(std::move(controller)), _input(STDIN_FILENO, QSocketNotifier::Read) {
        QObject::connect(&_input, &QSocketNotifier::activated, [this] { _readInput(); });
    }

    void onChanged() {
        const auto request = _controller->incoming();
        if (!request || !request->authenticated() || request == _asked) {
            return;
        }
        _asked = request;
        if (_inputEnded) {
            _controller->denyIncoming();
            return;
        }
        printLine(QStringLiteral("Approve request from %1? [y/N]").arg(request->fromId()));
    }

  private:
    void _readInput() {
        char chunk[256];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            _inputEnded = true;
            _input.setEnabled(false);
            _answer(false);
            return;
        }
        _pending.append(chunk, count);
        qsizetype end;
        while ((end = _pending.indexOf('\n')) >= 0) {
            const QByteArray line = _pending.first(end).trimmed();
            _pending.remove(0, end + 1);
            _answer(line == "y");
        }
    }

    // Answers the request that was asked about, if it is still the one waiting.
    void _answer(bool approve) {
        const auto request = _controller->incoming();
        if (!request || request != _asked) {
            return;
        }
        if (approve) {
            _controller->approveIncoming();
        } else {
            _controller->denyIncoming();
        }
    }

    std::shared_ptr<RemoteSessionController> _controller;
    QSocketNotifier _input;
    QByteArray _pending;
    std::shared_ptr<const IncomingZedezarion> _asked;
    bool _inputEnded = false;
};

QCoro::Task<int> host(std::optional<QStringList> brokers) {
    const auto controller =
        RemoteSessionController::create(platformControllerDependencies(), brokers);
    ControllerRun run(controller);
    ApprovalPrompt prompt(controller);
    QObject::connect(controller.get(), &RemoteSessionController::changed,
                     [&prompt] { prompt.onChanged(); });
    const int exitCode = co_await run.run(OnTermination::shutDown);
    co_return exitCode;
}

}  // namespace

int hostCommand(const QStringList& arguments) {
    std::optional<QStringList> brokers;
    if (!arguments.isEmpty()) {
        brokers = parseBrokerEndpoints(requireOptions(arguments, {"brokers"})["brokers"]);
    }
    return runAsync([&] { return host(brokers); });
}

}  // namespace norvu::cli
