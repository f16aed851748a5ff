// A remote device that accepts control, as a program of its own for end-to-end tests: it registers
// with a broker as the given device, shows SMPTE colour bars as its screen, and prints what it is
// sent, so that a test in another process sees what a real viewer window sent it.
//
//   norvu_test_peer BROKER_URL DEVICE_ID [WIDTH HEIGHT]   (the password on the first input line)
//
// Prints "registered" once the broker accepted it, "channel open" when a viewer's control channel
// opens, and "command JSON" for every control message received. Runs until killed.
#include "base/json_codec.h"
#include "platform/gst_web_rtc_facility.h"
#include "support/gst_test_pattern_capture_source.h"
#include "support/test_peer.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QCoro::Task<void> registerWith(norvu::test::TestPeer& peer, QUrl broker) {
    try {
        co_await peer.connectTo(std::move(broker));
        say("registered");
    } catch (const std::exception& failure) {
        std::cerr << "norvu_test_peer: could not register: " << failure.what() << std::endl;
        QCoreApplication::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3 && arguments.size() != 5) {
        std::cerr << "usage: norvu_test_peer BROKER_URL DEVICE_ID [WIDTH HEIGHT]" << std::endl;
        return 64;
    }
    const int width = arguments.size() == 5 ? arguments[3].toInt() : 640;
    const int height = arguments.size() == 5 ? arguments[4].toInt() : 360;
    std::string password;
    std::getline(std::cin, password);

    norvu::test::TestPeer peer(
        arguments[2], QString::fromStdString(password),
        std::make_shared<norvu::GstWebRtcFacility>(
            std::make_shared<norvu::GstTestPatternCaptureSource>(width, height, 30, "smpte")));
    QObject::connect(&peer, &norvu::test::TestPeer::commandReceived,
                     [](const QCborMap& command) { say("command " + norvu::encodeJson(command)); });
    QObject::connect(&peer, &norvu::test::TestPeer::channelOpened, [] { say("channel open"); });
    auto registration = registerWith(peer, QUrl(arguments[1]));
    return application.exec();
}
