// norvu_broker: the reference broker. Parses the command line, starts the server, prints the URL
// it listens on and runs until SIGTERM or SIGINT, then closes every client and exits 0.
#include "base/failures.h"
#include "base/termination_signal_watcher.h"
#include "broker_log.h"
#include "broker_options.h"
#include "broker_server.h"
#include "broker_server_settings.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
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

// Lets the broker hold as many sockets as its connection cap allows, so a client over the cap
// meets a clear refusal rather than a failed accept: the soft open-file limit is often 1024 where
// the hard one is far higher. Says so in the log when even the hard limit is too low.
void raiseOpenFileLimit(int maxConnections) {
    // Beyond the connections: the standard streams, the listening socket, clients still in their
    // handshake or being refused.
    const rlim_t wanted = static_cast<rlim_t>(maxConnections) + 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    if (limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = std::min(wanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur < wanted) {
        norvu::broker::writeLogLine(
            QStringLiteral(
                "the open-file limit %1 is below the %2 that --max-connections %3 needs; "
                "raise ulimit -n or lower --max-connections")
                .arg(limit.rlim_cur)
                .arg(wanted)
                .arg(maxConnections));
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace norvu;
    using namespace norvu::broker;

    // Qt's GLib event loop walks the entries of every socket each time one stops waiting to write,
    // which it does after every reply, so with thousands of clients each reply costs time in
    // proportion to their number. Qt's own event loop keeps them in a hash.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    BrokerOptions options;
    try {
        options = parseBrokerOptions(application.arguments().mid(1),
                                     QProcessEnvironment::systemEnvironment());
    } catch (const ArgumentError& error) {
        print(stderr, QStringLiteral("norvu_broker: %1\n\n%2").arg(error.message(), brokerUsage()));
        return exitUsage;
    }
    if (options.request == BrokerOptions::Request::help) {
        print(stdout, brokerUsage());
        return 0;
    }
    if (options.request == BrokerOptions::Request::version) {
        print(stdout, QStringLiteral("norvu_broker " NORVU_VERSION "\n"));
        return 0;
    }

    raiseOpenFileLimit(options.limits.maxConnections);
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
