// The remote viewer inside a viewer window, on Qt's offscreen platform: real mouse, wheel and key
// events on the picture become control messages on the fake data channel.
#include "ui/viewer/remote_viewer.h"

#include "base/json_codec.h"
#include "support/test_helpers.h"
#include "support/viewer_window_fixture.h"
#include "ui/message_bar.h"
#include "ui/viewer/viewer_session_window.h"

#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

namespace norvu {
namespace {

using namespace std::chrono_literals;

// Sends mouse, wheel and key events to the picture or the viewer around it and reads the resulting
// JSON messages back from the fake data channel. Each test calls viewing() first, because it
// creates the window and sets the channel and video pointers that the other helpers use. A test
// then notes how many texts were already sent, acts, lets the event loop settle and looks only at
// what came after that index. Gesture times come from the fake clock, so a drag lasts exactly as
// long as the test advances it.
const QString targetId = QStringLiteral("NC-ABCDE-FG234-HJK");

class RemoteViewerTest : public test::ViewerWindowFixture {
  protected:
    void TearDown() override {
        // The window was built on the fixture's dependencies, so it goes first, while they still
        // exist.
        window.reset();
        test::ViewerWindowFixture::TearDown();
    }

    // A viewer window viewing the fake host's 1920 × 1080 picture in a 1000 × 1000 window.
    void viewing(bool pasteCapability = true) {
        const ViewerLaunchRequest request(targetId, QStringLiteral("Kiosk"),
                                          QStringLiteral("ws://broker-a.test/ws"), {}, false,
                                          QStringLiteral("secret"));
        const ViewerSessionDependencies dependencies = viewerDependencies([] {}, &clock);
        window = std::make_unique<ViewerSessionWindow>(request, WindowControlService(messenger),
                                                       dependencies);
        window->resize(1000, 1000);
        window->show();
        ASSERT_NO_FATAL_FAILURE(reachVideo(targetId));
        channel = facilities.front()->peerConnections().last()->dataChannels().first();
        channel->changeState(DataChannelState::open);
        channel->deliverText(pasteCapability
                                 ? QStringLiteral(R"({"v":1,"t":"hello","enabled":true,)"
                                                  R"("capabilities":["pasteText"]})")
                                 : QStringLiteral(R"({"v":1,"t":"hello","enabled":true})"));
        ASSERT_TRUE(test::waitUntil([&] { return controller().canSendRemoteControl(); }));
        test::settle();
        video = window->findChild<QWidget*>(QStringLiteral("remote-video"));
        ASSERT_NE(video, nullptr);
        ASSERT_EQ(video->size(), QSize(1000, 1000));
    }

    // The taps and swipes sent, from the index on: "tap X Y" or "swipe X1 Y1 X2 Y2 MS", the
    // positions to six digits.
    QStringList gestures(qsizetype from) const {
        QStringList gestures;
        for (const QString& text : channel->sentTexts().mid(from)) {
            // A text that is not a JSON object becomes an empty map and so an empty word, which
            // fails the comparison rather than crashing.
            const QCborMap command = decodeJsonObject(text.toUtf8()).value_or(QCborMap());
            QStringList words{command.value(QStringLiteral("t")).toString()};
            // This list fixes the order of the words, whatever the key order in the message, and
            // absent keys are skipped: a tap gives two numbers, a swipe five.
            for (const char* key : {"x", "y", "x1", "y1", "x2", "y2", "durationMs"}) {
                const QCborValue value = command.value(QLatin1String(key));
                if (!value.isUndefined()) {
                    // Six significant digits hide rounding noise, so 0.49999999999 reads as 0.5,
                    // while a whole duration such as 400 stays "400".
                    words.append(QString::number(value.toDouble(), 'g', 6));
                }
            }
            gestures.append(words.join(' '));
        }
        return gestures;
    }

    // The control messages sent, without their sequence numbers.
    QStringList commands() const {
        // Keeps one entry per sent text, in order, so an index taken from sentTexts() also fits
        // this list. For example {"v":1,"t":"tap","seq":7} becomes {"v":1,"t":"tap"}.
        QStringList texts;
        // Taken by value because remove() edits the string in place.
        for (QString text : channel->sentTexts()) {
            texts.append(text.remove(QRegularExpression(QStringLiteral(R"(,"seq":\d+)"))));
        }
        return texts;
    }

    // Finds a button by its exact tooltip and returns null if none matches, so changing a tooltip
    // in the viewer means changing it here too.
    QToolButton* tool(const char* tooltip) const {
        for (QToolButton* button : window->findChildren<QToolButton*>()) {
            if (button->toolTip() == QString::fromLatin1(tooltip)) {
                return button;
            }
        }
        return nullptr;
    }

    MethodChannelMessenger messenger;
    // Declared after the messenger, and so destroyed before it even without the reset in TearDown.
    std::unique_ptr<ViewerSessionWindow> window;
    std::shared_ptr<test::FakeDataChannel> channel;
    // Owned by the window and valid only while that exists.
    QWidget* video = nullptr;
};

TEST_F(RemoteViewerTest, AClickIsATapAtItsPlaceAndABarIsNothing) {
    ASSERT_NO_FATAL_FAILURE(viewing());
    const qsizetype before = channel->sentTexts().size();
    // Of these three clicks only this one counts: y = 500 maps to (500 − 218.75) / 562.5 = 0.5,
    // the next one at y = 100 lies in the upper bar, and the last uses the right button.
    QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(500, 500));
    QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(500, 100));
    QTest::mouseClick(video, Qt::RightButton, {}, QPoint(500, 500));
    test::settle();
    const QStringList sent = commands().mid(before);
    ASSERT_EQ(sent.size(), 1) << sent.join(' ').toStdString();
    const auto tap = decodeJsonObject(sent.first().toUtf8());
    EXPECT_EQ(tap->value(QStringLiteral("t")).toString(), "tap");
    EXPECT_NEAR(tap->value(QStringLiteral("x")).toDouble(), 0.5, 1e-9);
    EXPECT_NEAR(tap->value(QStringLiteral("y")).toDouble(), 0.5, 1e-9);
}

// Qt turns the second press into a double-click event; it is a tap all the same.
TEST_F(RemoteViewerTest, ADoubleClickIsTwoTaps) {
    ASSERT_NO_FATAL_FAILURE(viewing());
    const qsizetype before = channel->sentTexts().size();
    // As Qt delivers a double click: a click, then a double-click event and a release.
    QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(500, 500));
    QTest::mouseDClick(video, Qt::LeftButton, {}, QPoint(500, 500));
    // The double-click event only stands in for the second press; this release is what completes
    // the second tap.
    QTest::mouseRelease(video, Qt::LeftButton, {}, QPoint(500, 500));
    test::settle();
    EXPECT_EQ(gestures(before), (QStringList{"tap 0.5 0.5", "tap 0.5 0.5"}));
}

TEST_F(RemoteViewerTest, AnotherButtonLetGoMidDragLeavesTheDragAlone) {
    ASSERT_NO_FATAL_FAILURE(viewing());
    const qsizetype before = channel->sentTexts().size();
    QTest::mousePress(video, Qt::LeftButton, {}, QPoint(250, 500));
    for (const Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        // These clicks are made at x = 400, so if one of them ended or restarted the drag, 0.4
        // would show up in the swipe.
        QTest::mousePress(video, other, {}, QPoint(400, 500));
        QTest::mouseRelease(video, other, {}, QPoint(400, 500));
    }
    clock.advance(400ms);
    QTest::mouseRelease(video, Qt::LeftButton, {}, QPoint(750, 500));
    test::settle();
    EXPECT_EQ(gestures(before), QStringList{"swipe 0.25 0.5 0.75 0.5 400"});
}

// Its release goes elsewhere, or comes when the gesture is no longer the user's: nothing is sent,
// and the next click is a tap of its own.
TEST_F(RemoteViewerTest, LosingThePointerMidGestureCancelsIt) {
    ASSERT_NO_FATAL_FAILURE(viewing());
    QWidget* viewer = window->findChild<QWidget*>(QStringLiteral("remote-viewer"));
    QWidget other;
    // Each loss is a lambda returning void, as the ASSERT macros inside need, and a fatal failure
    // in it is passed on by the wrapper around lose().
    const std::pair<const char*, std::function<void()>> losses[] = {
        {"the window is deactivated",
         [&] {
             other.show();
             other.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
             // The window is active again before the release, so the press must have been
             // cancelled when activation was lost, not merely ignored because the window is
             // inactive.
             window->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
         }},
        {"the focus goes", [&] { viewer->clearFocus(); }},
    };
    for (const auto& [name, lose] : losses) {
        SCOPED_TRACE(name);
        // Both cases start from an active window, whatever the one before left behind.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        const qsizetype before = channel->sentTexts().size();
        QTest::mousePress(video, Qt::LeftButton, {}, QPoint(250, 500));
        ASSERT_NO_FATAL_FAILURE(lose());
        clock.advance(400ms);
        // Had the press survived, this release would send "swipe 0.25 0.5 0.75 0.5 400" ahead of
        // the tap from the click that follows.
        QTest::mouseRelease(video, Qt::LeftButton, {}, QPoint(750, 500));
        QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(500, 500));
        test::settle();
        EXPECT_EQ(gestures(before), QStringList{"tap 0.5 0.5"});
    }
}

TEST_F(RemoteViewerTest, ADragIsOneSwipeFromPressToRelease) {
    ASSERT_NO_FATAL_FAILURE(viewing());
    const qsizetype before = channel->sentTexts().size();
    QTest::mousePress(video, Qt::LeftButton, {}, QPoint(250, 500));
    // 400 ms lies between the mapper's limits of 80 and 3000 ms, so it reaches the message
    // unchanged.
    clock.advance(400ms);
    QTest::mouseRelease(video, Qt::LeftButton, {}, QPoint(750, 500));
    test::settle();
    const QStringList sent = commands().mid(before);
    ASSERT_EQ(sent.size(), 1);
    const auto swipe = decodeJsonObject(sent.first().toUtf8());
    EXPECT_EQ(swipe->value(QStringLiteral("t")).toString(), "swipe");
    EXPECT_NEAR(swipe->value(QStringLiteral("x1")).toDouble(), 0.25, 1e-9);
    EXPECT_NEAR(swipe->value(QStringLiteral("x2")).toDouble(), 0.75, 1e-9);
    EXPECT_NEAR(swipe->value(QStringLiteral("y2")).toDouble(), 0.5, 1e-9);
    EXPECT_EQ(swipe->value(QStringLiteral("durationMs")).toInteger(), 400);
}

TEST_F(RemoteViewerTest, AWheelNotchDownIsAnUpwardSwipe) {
    ASSERT_NO_FATAL_FAILURE(viewing());
    const qsizetype before = channel->sentTexts().size();
    // Qt gives a notch towards the user, scrolling down, as a negative angle.
    QWheelEvent wheel(QPointF(500, 500), video->mapToGlobal(QPointF(500, 500)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers at once and does not take ownership, so the event can live on the
    // stack.
    QApplication::sendEvent(video, &wheel);
    test::settle();
    const QStringList sent = commands().mid(before);
    ASSERT_EQ(sent.size(), 1);
    const auto swipe = decodeJsonObject(sent.first().toUtf8());
    ASSERT_TRUE(swipe.has_value());
    EXPECT_EQ(swipe->value(QStringLiteral("t")).toString(), "swipe");
    // The swipe spans 0.36 of the picture's height around the pointer: from 0.5 + 0.18 = 0.68 up
    // to 0.5 − 0.18 = 0.32. Near an edge the span would be shifted to stay inside.
    EXPECT_NEAR(swipe->value(QStringLiteral("y1")).toDouble(), 0.68, 1e-9);
    EXPECT_NEAR(swipe->value(QStringLiteral("y2")).toDouble(), 0.32, 1e-9);
    EXPECT_EQ(swipe->value(QStringLiteral("durationMs")).toInteger(), 220);
}

TEST_F(RemoteViewerTest, TheNavigationButtonsSendTheirActions) {
    ASSERT_NO_FATAL_FAILURE(viewing());
    const qsizetype before = channel->sentTexts().size();
    for (const char* tooltip : {"Android Back", "Android Home", "Android recent apps"}) {
        ASSERT_NE(tool(tooltip), nullptr) << tooltip;
        // A disabled button would take no click, so checking first names the button at fault
        // instead of leaving a message short.
        ASSERT_TRUE(tool(tooltip)->isEnabled()) << tooltip;
        QTest::mouseClick(tool(tooltip), Qt::LeftButton);
    }
    test::settle();
    // Whole texts are compared, so the key order counts as well as the values.
    EXPECT_EQ(commands().mid(before), (QStringList{R"({"v":1,"t":"global","action":"back"})",
                                                   R"({"v":1,"t":"global","action":"home"})",
                                                   R"({"v":1,"t":"global","action":"recents"})"}));
}

TEST_F(RemoteViewerTest, CtrlVPastesOnceAndSaysHowItWent) {
    ASSERT_NO_FATAL_FAILURE(viewing());
    QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
    QWidget* viewer = window->findChild<QWidget*>(QStringLiteral("remote-viewer"));
    const qsizetype before = channel->sentTexts().size();
    QTest::keyClick(viewer, Qt::Key_V, Qt::ControlModifier);
    // Pressed again before the host has answered, so it must not send a second paste; the
    // combination with Shift below must add nothing either.
    QTest::keyClick(viewer, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(viewer, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    test::settle();
    const QStringList sent = commands().mid(before);
    ASSERT_EQ(sent.size(), 1) << sent.join(' ').toStdString();
    EXPECT_EQ(sent.first(), R"({"v":1,"t":"pasteText","text":"hello"})");
    EXPECT_FALSE(tool("Paste from PC (Ctrl+V)")->isEnabled());
    // The paste is the only text sent since the index was taken, so last() is that message. Its
    // sequence number goes into the answer, which is how the result is tied to this paste.
    const QRegularExpressionMatch seq =
        QRegularExpression(QStringLiteral(R"("seq":(\d+))")).match(channel->sentTexts().last());
    channel->deliverText(QStringLiteral(R"({"v":1,"t":"pasteResult","seq":%1,"accepted":true})")
                             .arg(seq.captured(1)));
    ASSERT_TRUE(test::waitUntil([&] {
        return window->messageBar().currentText() ==
               "Pasted the PC clipboard into the remote field.";
    }));
    // The button was disabled while the answer was outstanding and comes back once the result is
    // in.
    EXPECT_TRUE(tool("Paste from PC (Ctrl+V)")->isEnabled());
}

TEST_F(RemoteViewerTest, PastingSaysWhyItCannot) {
    ASSERT_NO_FATAL_FAILURE(viewing());
    QWidget* viewer = window->findChild<QWidget*>(QStringLiteral("remote-viewer"));
    // The host announced the paste capability and sends no answer in this test, so both messages
    // come from checks of the clipboard on this side.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(viewer, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] {
        return window->messageBar().currentText() == "The PC clipboard does not contain text.";
    }));
    // 70000 characters are over the limit. The text waited for differs from the first message, so
    // the earlier one cannot satisfy this wait.
    QGuiApplication::clipboard()->setText(QString(70000, QLatin1Char('x')));
    QTest::keyClick(viewer, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] {
        return window->messageBar().currentText() ==
               "The clipboard text is too large or contains unsupported characters.";
    }));
}

TEST_F(RemoteViewerTest, WithoutThePasteCapabilityCtrlVDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(viewing(false));
    QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
    const qsizetype before = channel->sentTexts().size();
    QTest::keyClick(window->findChild<QWidget*>(QStringLiteral("remote-viewer")), Qt::Key_V,
                    Qt::ControlModifier);
    // Gives a message sent late the chance to appear; without it the unchanged count would prove
    // little.
    test::settle();
    EXPECT_EQ(channel->sentTexts().size(), before);
    EXPECT_EQ(window->messageBar().currentText(), QString());
    // The button is still there but disabled, matching the shortcut that does nothing and explains
    // nothing.
    EXPECT_FALSE(tool("Paste from PC (Ctrl+V)")->isEnabled());
}

}  // namespace
}  // namespace norvu
