// norvu_broker: the reference broker. Parses the command line, starts the server, prints the URL
// it listens on and runs until SIGTERM or SIGINT, then closes every client and exits 0.
#include "base/failures.h"
#include "base/termination_signal_watcher.h"
#include "broker_log.h"
#include "broker_options.h"
#include "broker_server.h"
#include "broker_server_settings.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int exitUsage = 64;
constexpr int exitStartFailure = 2;
// How long clients get to finish the closing handshake before the broker leaves anyway.
constexpr std::chrono::seconds shutdownGrace{3};

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace norvu;
    using namespace norvu::broker;

    QCoreApplication application(argc, argv);
    BrokerOptions options;
    try {
        options = parseBrokerOptions(application.arguments().mid(1));
    } catch (const ArgumentError& error) {
        print(stderr, QStringLiteral("norvu_broker: %1\n\n%2").arg(error.message(), brokerUsage()));
        return exitUsage;
    }
    if (options.helpRequested) {
        print(stdout, brokerUsage());
        return 0;
    }

    std::unique_ptr<TerminationSignalWatcher> signalWatcher;
    std::unique_ptr<BrokerServer> server;
    try {
        signalWatcher = std::make_unique<TerminationSignalWatcher>();
        server = std::make_unique<BrokerServer>(loadBrokerServerSettings(options));
        server->listen();
    } catch (const Failure& failure) {
        print(stderr, QStringLiteral("norvu_broker: %1\n").arg(failure.message()));
        return exitStartFailure;
    }
    QObject::connect(server.get(), &BrokerServer::drained, &application, &QCoreApplication::quit);
    QObject::connect(signalWatcher.get(), &TerminationSignalWatcher::terminationRequested,
                     server.get(), [&](int signalNumber) {
                         writeLogLine(QStringLiteral("signal %1: shutting down").arg(signalNumber));
                         server->shutdown();
                         QTimer::singleShot(shutdownGrace, &application, &QCoreApplication::quit);
                     });
    writeLogLine(QStringLiteral("listening on %1").arg(server->url().toString()));
    print(stdout, QStringLiteral("listening %1\n").arg(server->url().toString()));
    return application.exec();
}
