// Machines with the broker in the middle, a host program in the host machine and a viewer
// program in the viewer machine: what every session test starts from.
#pragma once

#include "machines.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace norvu::e2e {

inline const QString noWebRtc = QStringLiteral("WebRTC is not available in this build.");
inline const QString standbyBrokerUrl = QStringLiteral("ws://10.77.0.1:8788/ws");

class SessionTest : public testing::Test {
  protected:
    // Call these through ASSERT_NO_FATAL_FAILURE.
    void bringUp(Network network, bool screen) {
        bringUp(network, screen ? Screen::x11 : Screen::none);
    }
    void bringUp(Network network, Screen screen) {
        machines = std::make_unique<Machines>(network, screen);
        ASSERT_FALSE(machines->directory().isEmpty()) << machines->failure().toStdString();
    }

    // The device of each machine, from its keyring.
    void readDevices() {
        const std::optional<Device> hostDevice = deviceOf(*machines, "host");
        const std::optional<Device> viewerDevice = deviceOf(*machines, "viewer");
        ASSERT_TRUE(hostDevice && viewerDevice);
        hostId = hostDevice->id;
        hostPassword = hostDevice->password;
        viewerId = viewerDevice->id;
    }

    // Starts the broker (with extra arguments), reads both devices and starts the host,
    // registered.
    void startHostAndBroker(const QStringList& brokerArguments = {}) {
        broker = machines->start(
            "network",
            QStringList{NORVU_BROKER_PATH, "--listen", serviceAddress + ":8787"} + brokerArguments);
        ASSERT_TRUE(broker->waitForLine("^listening ")) << broker->transcript().toStdString();
        ASSERT_NO_FATAL_FAILURE(readDevices());
        host = machines->start("host", {NORVU_CLI_PATH, "host", "--brokers", hostBrokerUrls});
        ASSERT_TRUE(
            host->waitForLine(notification("available", "ok", "Ready for secure connections")))
            << host->transcript().toStdString();
    }

    // Starts the viewer for the target with the password on its standard input.
    void startViewer(const QString& target, const QString& password,
                     const QStringList& options = {}) {
        viewer = machines->start(
            "viewer",
            QStringList{NORVU_CLI_PATH, "view", target, "--brokers", viewerBrokerUrl} + options);
        viewer->write(password.toUtf8() + "\n");
    }

    // The host's approval prompt for the viewer, answered.
    bool answerPrompt(const QByteArray& answer) {
        if (!host->waitForLine("^Approve request from " + viewerId + "\\? \\[y/N\\]$")) {
            return false;
        }
        host->write(answer + "\n");
        return true;
    }

    // The host approves the viewer, and the viewer shows the screen at half its size.
    bool startViewing(const QStringList& options = {}) {
        startViewer(hostId, hostPassword, QStringList{"--stats"} + options);
        if (!answerPrompt("y")) {
            return false;
        }
        // Sharing, or the end of the attempt.
        const auto shared = host->waitForLine(notification("(sharing|available|error)", "\\w+"));
        return shared && shared->contains("\tsharing\tok\t") &&
               viewer->waitForLine(
                   notification("viewing", "ok", "Encrypted screen session active")) &&
               viewer->waitForLine("^video 960x540$") &&
               viewer->waitForLine("^stats frames=[1-9]\\d* fps=\\d+\\.\\d kbps=[1-9]\\d*$");
    }

    // The real program in the host machine: its main window, and a viewer window for the device.
    std::unique_ptr<MachineProcess> startMainWindow() {
        return machines->start("host", {NORVU_ZEDEZAR_PATH});
    }
    std::unique_ptr<MachineProcess> startViewerWindow(const QString& deviceId, const QString& name,
                                                      const QString& password) {
        return machines->start("host", {"env", "NORVU_ZEDEZAR_VIEWER_TARGET_ID=" + deviceId,
                                        "NORVU_ZEDEZAR_VIEWER_NAME=" + name,
                                        "NORVU_ZEDEZAR_VIEWER_BROKER_URL=ws://127.0.0.1:8787/ws",
                                        "NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL=0",
                                        "NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD=" + password,
                                        NORVU_ZEDEZAR_PATH, "--norvu-viewer-window"});
    }

    // A second broker in the middle, at standbyBrokerUrl, listening.
    std::unique_ptr<MachineProcess> startStandbyBroker() {
        auto standby =
            machines->start("network", {NORVU_BROKER_PATH, "--listen", serviceAddress + ":8788"});
        EXPECT_TRUE(standby->waitForLine("^listening ")) << standby->transcript().toStdString();
        return standby;
    }

    // The broker's process stopped, its kernel still holding the connections: the host must
    // notice by itself and register with the standby. Prints the time that took as the figure.
    void expectHostLeavesHungBroker(const MachineProcess& standby, const std::string& figure) {
        using namespace std::chrono_literals;
        ASSERT_EQ(::kill(static_cast<pid_t>(broker->pid()), SIGSTOP), 0);
        QElapsedTimer hung;
        hung.start();
        EXPECT_TRUE(host->waitForLine(
            notification("offline", "error",
                         "Broker connection failed: The broker stopped answering\\."),
            20s))
            << transcripts();
        EXPECT_TRUE(
            host->waitForLine(notification("available", "ok", "Ready for secure connections"), 10s))
            << transcripts();
        std::cout << figure << ": " << hung.elapsed() << " ms" << std::endl;
        EXPECT_TRUE(standby.errors().contains(" as host")) << standby.transcript().toStdString();
        ::kill(static_cast<pid_t>(broker->pid()), SIGCONT);
    }

    bool webRtcMissing() const {
        return host->printed(noWebRtc) || (viewer && viewer->printed(noWebRtc));
    }

    std::string transcripts() const {
        QString text;
        for (const auto* process : {broker.get(), host.get(), viewer.get()}) {
            if (process) {
                text += process->transcript() + "\n";
            }
        }
        return text.toStdString();
    }

    // Declared first: the programs end before their machines go.
    std::unique_ptr<Machines> machines;
    std::unique_ptr<MachineProcess> broker;
    std::unique_ptr<MachineProcess> host;
    std::unique_ptr<MachineProcess> viewer;
    QString hostId;
    QString hostPassword;
    QString viewerId;
    QString hostBrokerUrls = brokerUrl;   // where the host finds the broker
    QString viewerBrokerUrl = brokerUrl;  // where the viewer finds the broker
};

// A failed start of viewing (with the viewer's extra options): skipped where the build has no
// WebRTC, a failure anywhere else.
#define ASSERT_VIEWING(...)                                       \
    if (!startViewing(__VA_ARGS__)) {                             \
        if (webRtcMissing()) {                                    \
            GTEST_SKIP() << noWebRtc.toStdString();               \
        }                                                         \
        FAIL() << "the session did not start\n" << transcripts(); \
    }

}  // namespace norvu::e2e
