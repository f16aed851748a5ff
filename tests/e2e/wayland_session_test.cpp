// Screen sessions from a host on a Wayland desktop: the desktop portal grants the screen and
// PipeWire carries it to the viewer as the X11 screen would be; a refused portal question ends
// the session with the reason and leaves the host ready for the next one.
#include "session_fixture.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>

namespace norvu::e2e {
namespace {

// What the Wayland desktop's pattern window shows.
const QColor patternColour(0x40, 0xa0, 0x60);

bool nearly(const QColor& seen, const QColor& wanted) {
    // The picture went through YUV and VP8 on its way.
    return std::abs(seen.red() - wanted.red()) <= 12 &&
           std::abs(seen.green() - wanted.green()) <= 12 &&
           std::abs(seen.blue() - wanted.blue()) <= 12;
}

class WaylandSessionTest : public SessionTest {
  protected:
    QTemporaryDir dir;
};

TEST_F(WaylandSessionTest, TheViewerSeesTheWaylandScreenPacedAsOnX11) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, Screen::wayland));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());
    const QString snapshot = dir.filePath(QStringLiteral("picture.png"));
    ASSERT_VIEWING({"--snapshot", snapshot});

    // Over the next seconds pictures keep coming, paced to at most 20 a second like the X11
    // screen's, although the pattern window draws 30. (How many arrive depends on the machine's
    // load: the benchmark measures that.)
    QList<double> rates;
    QList<qint64> frames;
    for (int second = 0; second < 4; ++second) {
        const std::optional<QString> line = viewer->waitForLine("^stats frames=");
        ASSERT_TRUE(line) << transcripts();
        frames.append(line->section(QStringLiteral("frames="), 1).section(' ', 0, 0).toLongLong());
        rates.append(line->section(QStringLiteral("fps="), 1).section(' ', 0, 0).toDouble());
    }
    EXPECT_GT(frames.last(), frames.first()) << transcripts();
    // The median: a second that catches up after a stall of the machine may run over.
    std::sort(rates.begin(), rates.end());
    EXPECT_LE(rates[rates.size() / 2], 21.0) << transcripts();

    const QImage picture(snapshot);
    ASSERT_FALSE(picture.isNull()) << transcripts();
    EXPECT_EQ(picture.size(), QSize(960, 540));
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_TRUE(nearly(centre, patternColour)) << centre.name().toStdString();

    viewer->terminate();
    EXPECT_EQ(viewer->waitForExit(), 0) << transcripts();
    EXPECT_TRUE(host->waitForLine(notification("available", "ok", "Ready for secure connections")))
        << transcripts();
}

TEST_F(WaylandSessionTest, ARefusedPortalQuestionEndsTheSessionAndTheNextOneShares) {
    ASSERT_NO_FATAL_FAILURE(bringUp(Network::direct, Screen::wayland));
    const auto portal = [this](const char* command) {
        return machines->run("host", {"sh", "-c", QString::fromLatin1(command)}).exitCode == 0;
    };
    ASSERT_TRUE(portal("touch \"$NORVU_PORTAL_REFUSAL\""));
    ASSERT_NO_FATAL_FAILURE(startHostAndBroker());

    startViewer(hostId, hostPassword);
    ASSERT_TRUE(answerPrompt("y")) << transcripts();
    EXPECT_TRUE(host->waitForLine(notification(
        "available", "error",
        "Screen sharing could not start: Screen sharing was not allowed on this computer\\.")))
        << transcripts();
    EXPECT_EQ(viewer->waitForExit(), 2) << transcripts();
    EXPECT_EQ(viewer->errors(), "Android screen sharing was not approved.\n") << transcripts();

    // Nothing of the refused attempt stands in the way of the next.
    ASSERT_TRUE(portal("rm \"$NORVU_PORTAL_REFUSAL\""));
    ASSERT_VIEWING();
}

}  // namespace
}  // namespace norvu::e2e
