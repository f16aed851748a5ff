// The first screen of each kind of start, and the launch error screen.
#include "ui/norvu_zedezar_app.h"

#include "ui/viewer/viewer_session_window.h"
#include "ui/viewer_launch_error_screen.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace norvu {
namespace {

QStringList labelsOf(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

class NorvuZedezarAppTest : public testing::Test {
  protected:
    // Counts the home screens asked for; none is ever built here.
    std::function<HomeScreenDependencies()> homeDependencies() {
        return [this]() -> HomeScreenDependencies {
            ++homeScreens;
            throw std::logic_error("no home screen expected");
        };
    }

    MethodChannelMessenger messenger;
    int homeScreens = 0;
};

TEST_F(NorvuZedezarAppTest, AFailedViewerStartShowsOnlyTheLaunchError) {
    const ViewerLaunchRequest request(QStringLiteral("NC-ABCDE-FG234-HJK"), QStringLiteral("Kiosk"),
                                      QStringLiteral("ws://b.test/ws"), {}, true, std::nullopt);
    const NorvuZedezarApp root(request, QStringLiteral("The viewer credential is invalid."),
                               WindowControlService(messenger), homeDependencies());
    const std::unique_ptr<QWidget> screen = root.build();

    ASSERT_NE(dynamic_cast<ViewerLaunchErrorScreen*>(screen.get()), nullptr);
    EXPECT_EQ(homeScreens, 0);
    EXPECT_EQ(screen->windowTitle(), "Norvu Zedezar");
    EXPECT_TRUE(labelsOf(*screen).contains("Remote window could not start"));
    EXPECT_TRUE(labelsOf(*screen).contains("The viewer credential is invalid."));
    const auto buttons = screen->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), "Close window");
}

TEST_F(NorvuZedezarAppTest, AViewerStartShowsTheViewerWindow) {
    const ViewerLaunchRequest request(QStringLiteral("NC-ABCDE-FG234-HJK"), QStringLiteral("Kiosk"),
                                      QStringLiteral("ws://b.test/ws"), {}, true, std::nullopt);
    const NorvuZedezarApp root(request, std::nullopt, WindowControlService(messenger),
                               homeDependencies());
    const std::unique_ptr<QWidget> screen = root.build();
    auto* viewer = dynamic_cast<ViewerSessionWindow*>(screen.get());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->request(), request);
    EXPECT_EQ(homeScreens, 0);
    EXPECT_EQ(screen->size(), QSize(1280, 720));
}

TEST_F(NorvuZedezarAppTest, TheLaunchErrorScreenKeepsToItsWidth) {
    ViewerLaunchErrorScreen screen(QString(3000, QLatin1Char('w')));
    screen.resize(1280, 720);
    screen.show();
    for (const QLabel* label : screen.findChildren<QLabel*>()) {
        EXPECT_LE(label->width(), ViewerLaunchErrorScreen::maxWidth);
    }
}

}  // namespace
}  // namespace norvu
