// host: this device's session controller in the host role, from the command line. Prints one line
// per notification and asks on the terminal before approving a request.
#include "cli_support.h"
#include "commands.h"
#include "controller_run.h"
#include "input_lines.h"

#include "main/platform_dependencies.h"
#include "models/broker_endpoint_configuration.h"
#include "services/remote_session_controller.h"

namespace norvu::cli {
namespace {

// Asks about each authenticated request once and answers it with the next line typed: "y"
// approves, anything else declines, and the end of input declines every request from then on.
class ApprovalPrompt {
  public:
    explicit ApprovalPrompt(std::shared_ptr<RemoteSessionController> controller)
        : _controller(std::move(controller)) {
        QObject::connect(&_input, &InputLines::lineRead,
                         [this](const QByteArray& line) { _answer(line == "y"); });
        QObject::connect(&_input, &InputLines::ended, [this] {
            _inputEnded = true;
            _answer(false);
        });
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
    InputLines _input;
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
