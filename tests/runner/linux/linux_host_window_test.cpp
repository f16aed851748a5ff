// The Linux host's window on Qt's offscreen platform: the application's window-control client
// talking to the host's channel through the real codec, titles following the session mode, and a
// minimised viewer withdrawn. (The X11 properties are read from outside in the end-to-end tests.)
#include "linux_host_window.h"
#include "base/standard_method_codec.h"
#include "services/window_control_service.h"
#include "support/event_loop.h"
#include "window_control_channel.h"
#include "window_titles.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace norvu::linux_host {
namespace {

const std::u16string base = u"Norvu Zedezar \u2014 Kiosk (NC-ABCDE-FG234-HJK)";

class HostWindowTest : public testing::Test {
  protected:
    // The channel served, as the program serves it before its first screen is built.
    void serveOnly(runner::WindowRole role, std::u16string baseTitle = base) {
        host = std::make_unique<LinuxHostWindow>(role, std::move(baseTitle), nullptr);
        qt_host::serveWindowControl(messenger, std::make_shared<runner::WindowControlHandler>(
                                                   [this] { return ++activations > 1; },
                                                   [this](runner::ViewerSessionMode mode) {
                                                       return host->applyViewerSessionMode(mode);
                                                   }));
    }
    void serve(runner::WindowRole role) {
        serveOnly(role);
        host->show(window);
    }

    // As the desktop reads it.
    QString title() const { return window.windowHandle()->title(); }

    MethodChannelMessenger messenger;
    WindowControlService client{messenger};
    QWidget window;
    std::unique_ptr<LinuxHostWindow> host;
    int activations = 0;
};

TEST_F(HostWindowTest, AViewerIsTitledAfterEachModeTheApplicationSends) {
    serve(runner::WindowRole::viewer);
    EXPECT_EQ(title(), QString::fromStdU16String(base) + " \u2022 Establishing encrypted session");
    EXPECT_EQ(window.geometry().size(), QSize(1280, 720));

    const std::pair<ViewerSessionMode, const char16_t*> modes[] = {
        {ViewerSessionMode::connecting, u" \u2022 Establishing encrypted session"},
        {ViewerSessionMode::interactive, u" \u2022 Encrypted interactive session"},
        {ViewerSessionMode::viewOnly, u" \u2022 Encrypted view-only session"},
        {ViewerSessionMode::inactive, u" \u2022 Session ended"},
        {ViewerSessionMode::inactive, u" \u2022 Session ended"}};
    for (const auto& [mode, suffix] : modes) {
        EXPECT_TRUE(test::runTask(client.setViewerSessionMode(mode)));
        EXPECT_EQ(title(), QString::fromStdU16String(base + suffix));
    }
}

TEST_F(HostWindowTest, AModeSentBeforeTheWindowShowsIsTheOneItShows) {
    serveOnly(runner::WindowRole::viewer);
    EXPECT_TRUE(test::runTask(client.setViewerSessionMode(ViewerSessionMode::inactive)));
    host->show(window);
    EXPECT_EQ(title(), QString::fromStdU16String(base) + " \u2022 Session ended");
}

TEST_F(HostWindowTest, ATitleIsShownAsGivenBracketedStarsIncluded) {
    for (const std::u16string name : {u"Desk [*]", u"[*][*] and [*]", u"[[*]*]"}) {
        SCOPED_TRACE(QString::fromStdU16String(name).toStdString());
        QWidget shown;
        LinuxHostWindow viewer(runner::WindowRole::viewer, name, nullptr);
        viewer.show(shown);
        EXPECT_EQ(shown.windowHandle()->title(),
                  QString::fromStdU16String(name) + " \u2022 Establishing encrypted session");
    }
}

TEST_F(HostWindowTest, AMainWindowKeepsItsTitleAndAnswersFalse) {
    serve(runner::WindowRole::main);
    EXPECT_EQ(title(), QString::fromStdU16String(base));
    EXPECT_FALSE(test::runTask(client.setViewerSessionMode(ViewerSessionMode::interactive)));
    EXPECT_EQ(title(), QString::fromStdU16String(base));
}

TEST_F(HostWindowTest, ActivateCurrentViewerAnswersWhatTheLookupFound) {
    serve(runner::WindowRole::main);
    EXPECT_FALSE(test::runTask(client.activateCurrentViewer()));
    EXPECT_TRUE(test::runTask(client.activateCurrentViewer()));
}

TEST_F(HostWindowTest, CallsTheChannelCannotReadAreNotImplemented) {
    serve(runner::WindowRole::viewer);
    const auto reply = test::runTask(messenger.send(
        QString::fromLatin1(window_control::channelName), QByteArrayLiteral("\x01\x02")));
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->isEmpty());
    const QString before = title();
    const auto unknown = test::runTask(
        messenger.send(QString::fromLatin1(window_control::channelName),
                       encodeMethodCall(MethodCall(QStringLiteral("setViewerSessionModes"),
                                                   QStringLiteral("inactive")))));
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(decodeMethodReply(*unknown).kind(), MethodReplyKind::notImplemented);
    EXPECT_EQ(title(), before);
}

TEST_F(HostWindowTest, AMinimisedViewerIsWithdrawnButAMinimisedMainWindowStays) {
    serve(runner::WindowRole::viewer);
    window.showMinimized();
    EXPECT_TRUE(test::waitUntil([&] { return !window.isVisible(); }));

    QWidget mainWindow;
    LinuxHostWindow mainHost(runner::WindowRole::main, base, nullptr);
    mainHost.show(mainWindow);
    mainWindow.showMinimized();
    test::settle();
    EXPECT_TRUE(mainWindow.isVisible());
}

}  // namespace
}  // namespace norvu::linux_host
