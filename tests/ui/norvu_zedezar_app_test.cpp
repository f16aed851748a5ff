// The first screen of each kind of start, and the launch error screen.
#include "ui/norvu_zedezar_app.h"

#include "base/failure_text.h"
#include "support/viewer_window_fixture.h"
#include "ui/viewer/viewer_session_window.h"
#include "ui/viewer_launch_error_screen.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace norvu {
namespace {

// Builds the root widget from a launch request, an error text or one of the two alone, and tells
// the resulting screen by its widget type and the texts of its labels. The factories given to the
// app count their calls in the fixture, so a test can also prove which screens were not built. An
// error decides the outcome even beside a complete request, and the last test lays out the error
// screen on its own with an extreme text.
QStringList labelsOf(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

class NorvuZedezarAppTest : public test::ViewerWindowFixture {
  protected:
    // Counts the screens asked for; the home screen is never built here.
    FirstScreenDependencies dependencies() {
        return {
            .home = [this]() -> HomeScreenDependencies {
                // Counted before the throw, so the call stays on record even if something catches
                // the exception. The lambda needs its written return type, because a body that
                // only throws would be deduced as void.
                ++homeScreens;
                throw std::logic_error("no home screen expected");
            },
            .viewer =
                [this] {
                    ++viewerWindows;
                    return viewerDependencies();
                },
        };
    }

    // The window control services are made from it, so it lives in the fixture and outlasts the
    // root and screen, which are locals of each test.
    MethodChannelMessenger messenger;
    int homeScreens = 0;
    int viewerWindows = 0;
};

TEST_F(NorvuZedezarAppTest, AFailedViewerStartShowsOnlyTheLaunchError) {
    const ViewerLaunchRequest request(QStringLiteral("NC-ABCDE-FG234-HJK"), QStringLiteral("Kiosk"),
                                      QStringLiteral("ws://b.test/ws"), {}, true, std::nullopt);
    // The request is complete, yet the error beside it must win; the two counters can only grow,
    // so a sum of 0 below proves both are 0.
    const NorvuZedezarApp root(request, QStringLiteral("The viewer credential is invalid."),
                               WindowControlService(messenger), dependencies());
    const std::unique_ptr<QWidget> screen = root.build();

    ASSERT_NE(dynamic_cast<ViewerLaunchErrorScreen*>(screen.get()), nullptr);
    EXPECT_EQ(homeScreens + viewerWindows, 0);
    EXPECT_EQ(screen->windowTitle(), "Norvu Zedezar");
    EXPECT_TRUE(labelsOf(*screen).contains("Remote window could not start"));
    EXPECT_TRUE(labelsOf(*screen).contains("The viewer credential is invalid."));
    const auto buttons = screen->findChildren<QPushButton*>();
    // Stops here on any other count, since first() must not be called on an empty list.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), "Close window");
}

TEST_F(NorvuZedezarAppTest, EachBadLaunchVariableShowsItsReason) {
    struct Case {
        const char* what;
        ViewerLaunchRequest::Environment environment;
        const char* expected;
    };
    const ViewerLaunchRequest::Environment good{
        {"NORVU_ZEDEZAR_VIEWER_TARGET_ID", "NC-ABCDE-FG234-HJK"},
        {"NORVU_ZEDEZAR_VIEWER_BROKER_URLS", "ws://b.test/ws"},
        {"NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD", "secret"},
    };
    const auto with = [&](const QString& name, const QString& value) {
        // Works on a copy, and insert replaces an existing value, so each case differs from the
        // good environment in one variable and its error can come from nothing else.
        ViewerLaunchRequest::Environment environment = good;
        environment.insert(name, value);
        return environment;
    };
    // The bad target keeps the 5-5-3 grouping of the good one, so its characters are what gets it
    // refused. The name is refused at 81 characters and the password at 513.
    const Case cases[] = {
        {"target", with("NORVU_ZEDEZAR_VIEWER_TARGET_ID", "NC-IIIII-OOOOO-000"),
         "The viewer target device ID is invalid."},
        {"brokers", with("NORVU_ZEDEZAR_VIEWER_BROKER_URLS", ""),
         "The viewer broker address is invalid."},
        {"name", with("NORVU_ZEDEZAR_VIEWER_NAME", QString(81, 'n')),
         "The viewer device name is invalid."},
        {"no credential", with("NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD", ""),
         "The viewer credential is unavailable."},
        {"password", with("NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD", QString(513, 'p')),
         "The viewer credential is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<QString> error;
        try {
            ViewerLaunchRequest::tryParse({"norvu_zedezar", "--norvu-viewer-window"},
                                          c.environment);
        } catch (...) {
            // Must be read inside the handler, as current_exception() is null once handling ends.
            // If parsing throws nothing, the error stays empty and the assertion below fails.
            error = _errorText(std::current_exception());
        }
        ASSERT_TRUE(error.has_value());
        const NorvuZedezarApp root(std::nullopt, error, WindowControlService(messenger),
                                   dependencies());
        const std::unique_ptr<QWidget> screen = root.build();
        EXPECT_TRUE(labelsOf(*screen).contains(QString::fromLatin1(c.expected)));
    }
    // The counters add up over the whole loop, so one check covers all the cases.
    EXPECT_EQ(homeScreens + viewerWindows, 0);
}

TEST_F(NorvuZedezarAppTest, AViewerStartShowsTheViewerWindow) {
    const ViewerLaunchRequest request(QStringLiteral("NC-ABCDE-FG234-HJK"), QStringLiteral("Kiosk"),
                                      QStringLiteral("ws://b.test/ws"), {}, true, std::nullopt);
    const NorvuZedezarApp root(request, std::nullopt, WindowControlService(messenger),
                               dependencies());
    const std::unique_ptr<QWidget> screen = root.build();
    auto* viewer = dynamic_cast<ViewerSessionWindow*>(screen.get());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->request(), request);
    EXPECT_EQ(homeScreens, 0);
    EXPECT_EQ(viewerWindows, 1);
    EXPECT_EQ(screen->size(), QSize(1280, 720));
}

TEST_F(NorvuZedezarAppTest, TheLaunchErrorScreenKeepsToItsWidth) {
    // One unbroken word of 3000 letters offers no space to wrap at, the hardest case for a width
    // limit.
    ViewerLaunchErrorScreen screen(QString(3000, QLatin1Char('w')));
    screen.resize(1280, 720);
    // Showing the screen runs its layout; before that the labels would not have their real widths.
    screen.show();
    for (const QLabel* label : screen.findChildren<QLabel*>()) {
        EXPECT_LE(label->width(), ViewerLaunchErrorScreen::maxWidth);
    }
}

}  // namespace
}  // namespace norvu
