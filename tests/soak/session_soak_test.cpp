// A hundred sessions opened and ended between one host and one viewer on the GStreamer facility:
// the process's threads, open files and memory must stay flat once the first sessions have
// warmed every cache, and the broker must never take them for a flood. Long, so it is not part of
// ctest: scripts/soak.sh runs it, and CI runs twenty sessions (NORVU_SOAK_SESSIONS).
#include "broker_controller_fixture.h"

#include "platform/gst_web_rtc_facility.h"
#include "support/gst_test_pattern_capture_source.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <cstdio>

namespace norvu {
namespace {

using test::waitUntil;

struct ProcessFootprint {
    int threads = 0;
    int openFiles = 0;
    double residentMegabytes = 0;
};

ProcessFootprint footprint() {
    ProcessFootprint result;
    result.openFiles = static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files).size());
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 2 && fields[0] == "Threads:") {
                result.threads = fields[1].toInt();
            } else if (fields.size() >= 2 && fields[0] == "VmRSS:") {
                result.residentMegabytes = fields[1].toDouble() / 1024;
            }
        }
    }
    return result;
}

// The names of the process's threads with how many bear each: who is left behind.
QString threadNames() {
    QMap<QString, int> counts;
    for (const QString& task :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name("/proc/self/task/" + task + "/comm");
        if (name.open(QIODevice::ReadOnly)) {
            ++counts[QString::fromUtf8(name.readAll().trimmed())];
        }
    }
    QStringList lines;
    for (auto entry = counts.cbegin(); entry != counts.cend(); ++entry) {
        lines.append(QStringLiteral("%1 x%2").arg(entry.key()).arg(entry.value()));
    }
    return lines.join(", ");
}

class SoakFixture : public test::BrokerControllerFixture {
  protected:
    std::shared_ptr<WebRtcFacility> makeWebRtc() override {
        return std::make_shared<GstWebRtcFacility>(
            std::make_shared<GstTestPatternCaptureSource>(640, 360));
    }

    // One whole session: requested, approved, a picture shown, ended by the viewer.
    void oneSession(RemoteSessionController& host, RemoteSessionController& viewer) {
        viewer.requestZedezarion(host.identity()->deviceId(), host.identity()->password());
        ASSERT_TRUE(waitUntil([&] { return host.stage() == SessionStage::awaitingApproval; }))
            << statusLog();
        host.approveIncoming();
        ASSERT_TRUE(waitUntil([&] {
            const auto renderer = viewer.remoteRenderer();
            return viewer.stage() == SessionStage::viewing && renderer &&
                   renderer->videoWidth() > 0;
        })) << statusLog();
        test::runTask(viewer.endSession());
        ASSERT_TRUE(waitUntil([&] {
            return host.stage() == SessionStage::available &&
                   viewer.stage() == SessionStage::available;
        })) << statusLog();
    }
};

TEST_F(SoakFixture, AHundredSessionsLeaveThreadsFilesAndMemoryFlat) {
    constexpr int warmUp = 10;
    const int sessions = qEnvironmentVariableIntValue("NORVU_SOAK_SESSIONS") > 0
                             ? qEnvironmentVariableIntValue("NORVU_SOAK_SESSIONS")
                             : 100;
    const test::Broker broker;
    const auto host = start({broker.url});
    const auto viewer = start({broker.url}, Clock::system(), true, "viewer-1");
    ASSERT_TRUE(waitUntil([&] { return isReady(*host) && isReady(*viewer); }));

    ProcessFootprint before;
    for (int i = 1; i <= sessions; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(oneSession(*host, *viewer));
        if (i == warmUp) {
            test::spin(std::chrono::milliseconds(500));
            before = footprint();
        }
    }
    test::spin(std::chrono::milliseconds(500));
    const ProcessFootprint after = footprint();
    std::printf(
        "after %d sessions: threads %d -> %d, open files %d -> %d, memory %.1f -> %.1f MB\n",
        warmUp, before.threads, after.threads, before.openFiles, after.openFiles,
        before.residentMegabytes, after.residentMegabytes);
    EXPECT_LE(after.threads, before.threads + 2) << threadNames().toStdString();
    EXPECT_LE(after.openFiles, before.openFiles + 4);
    // Flat within what the allocator keeps for itself; a leak of one picture a session (over a
    // megabyte at this size) would add ninety.
    EXPECT_LE(after.residentMegabytes, before.residentMegabytes + 24);
}

}  // namespace
}  // namespace norvu
