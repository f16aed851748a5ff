// host: this device's session controller in the host role, from the command line. Prints one line
// per notification, asks on the terminal before approving a request, and stops sharing when a line
// is typed while the screen is shared.
#include "cli_support.h"
#include "commands.h"
#include "controller_run.h"
#include "input_lines.h"

#include "base/run_detached.h"
#include "composition/platform_session.h"
#include "models/broker_endpoint_configuration.h"

namespace norvu::cli {
namespace {

// Asks about each authenticated request once and answers it with the next line typed: "y"
// approves, anything else declines, and the end of input declines every request from then on.
// While the screen is shared, any line stops sharing; the end of input does not.
class HostPrompt {
  public:
    explicit HostPrompt(std::shared_ptr<SessionPresenter> session) : _session(std::move(session)) {
        QObject::connect(&_input, &InputLines::lineRead, [this](const QByteArray& line) {
            if (_session->sharingWith()) {
                runDetached(_session->endSession());
            } else {
                runDetached(_session->answer(_asked, line == "y"));
            }
        });
        QObject::connect(&_input, &InputLines::ended, [this] {
            _inputEnded = true;
            runDetached(_session->answer(_asked, false));
        });
    }

    void onChanged() {
        const std::optional<QString> viewer = _session->sharingWith();
        if (viewer && viewer != _sharedWith) {
            printLine(QStringLiteral("Sharing with %1. Press Enter to stop sharing.").arg(*viewer));
        }
        _sharedWith = viewer;
        const auto request = _session->requestToAnswer();
        if (!request || request == _asked) {
            return;
        }
        _asked = request;
        if (_inputEnded) {
            runDetached(_session->answer(request, false));
            return;
        }
        printLine(QStringLiteral("Approve request from %1? [y/N]").arg(request->fromId()));
    }

  private:
    std::shared_ptr<SessionPresenter> _session;
    InputLines _input;
    std::shared_ptr<const IncomingZedezarion> _asked;
    std::optional<QString> _sharedWith;  // the viewer last told of
    bool _inputEnded = false;
};

QCoro::Task<int> host(std::optional<QStringList> brokers) {
    const auto session = platformSession(brokers);
    ControllerRun run(session);
    HostPrompt prompt(session);
    QObject::connect(session.get(), &SessionPresenter::changed, [&prompt] { prompt.onChanged(); });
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
