// host: this device's session controller in the host role, from the command line. Prints one line
// per notification, asks on the terminal before approving a request, and stops sharing when a line
// is typed while the screen is shared.
#include "cli_support.h"
#include "commands.h"
#include "controller_run.h"
#include "input_lines.h"

#include "base/run_detached.h"
#include "main/platform_dependencies.h"
#include "models/broker_endpoint_configuration.h"
#include "services/remote_session_controller.h"

namespace norvu::cli {
namespace {

// Asks about each authenticated request once and answers it with the next line typed: "y"
// approves, anything else declines, and the end of input declines every request from then on.
// While the screen is shared, any line stops sharing; the end of input does not.
class HostPrompt {
  public:
    explicit HostPrompt(std::shared_ptr<RemoteSessionController> controller)
        : _controller(std::move(controller)) {
        QObject::connect(&_input, &InputLines::lineRead, [this](const QByteArray& line) {
            if (_controller->sharingWith()) {
                runDetached(_controller->endSession());
            } else {
                _answer(line == "y");
            }
        });
        QObject::connect(&_input, &InputLines::ended, [this] {
            _inputEnded = true;
            _answer(false);
        });
    }

    void onChanged() {
        const std::optional<QString> viewer = _controller->sharingWith();
        if (viewer && viewer != _sharedWith) {
            printLine(QStringLiteral("Sharing with %1. Press Enter to stop sharing.").arg(*viewer));
        }
        _sharedWith = viewer;
        const auto request = _controller->incoming();
        if (viewer || !request || !request->authenticated() || request == _asked) {
            return;
        }
        _asked = request;
        if (_inputEnded) {
            runDetached(_controller->denyIncoming());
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
        runDetached(approve ? _controller->approveIncoming() : _controller->denyIncoming());
    }

    std::shared_ptr<RemoteSessionController> _controller;
    InputLines _input;
    std::shared_ptr<const IncomingZedezarion> _asked;
    std::optional<QString> _sharedWith;  // the viewer last told of
    bool _inputEnded = false;
};

QCoro::Task<int> host(std::optional<QStringList> brokers) {
    const auto controller =
        RemoteSessionController::create(platformControllerDependencies(), brokers);
    ControllerRun run(controller);
    HostPrompt prompt(controller);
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
