// The home screen's panels on their own: the broker indicator, the status banner and the
// approval panel, with texts that come from outside.
#include "ui/home/incoming_approval.h"
#include "ui/home/status_banner.h"
#include "ui/home/zedezarion_dot.h"
#include "ui/theme.h"
#include "views/style_role.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

namespace norvu {
namespace {

// One indicator goes through all the rows, so each setStage call has to replace label, colour and
// tooltip together; the green rows come after the red ones and would fail if anything of the error
// state stuck. The loop walks this table, not the enum, so a new stage is covered only once it
// gets a row here.
TEST(ZedezarionDot, ShowsOneOfThreeStatesForEveryStage) {
    struct Case {
        SessionStage stage;
        const char* label;
        QColor dot;
        const char* tooltip;
    };
    const QColor amber(0xFF, 0xC8, 0x57);
    const QColor red(0xFF, 0x66, 0x7D);
    const QColor green(0x4B, 0xE3, 0x9B);
    const Case cases[] = {
        {SessionStage::starting, "ZEDEZARING", amber, "Zedezaring to broker"},
        {SessionStage::connecting, "ZEDEZARING", amber, "Zedezaring to broker"},
        {SessionStage::offline, "OFFLINE", red, "Broker offline"},
        {SessionStage::error, "OFFLINE", red, "Broker offline"},
        {SessionStage::available, "ONLINE", green, "Broker online"},
        {SessionStage::authenticating, "ONLINE", green, "Broker online"},
        {SessionStage::awaitingApproval, "ONLINE", green, "Broker online"},
        {SessionStage::preparingShare, "ONLINE", green, "Broker online"},
        {SessionStage::sharing, "ONLINE", green, "Broker online"},
        {SessionStage::viewing, "ONLINE", green, "Broker online"},
    };
    ZedezarionDot dot;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        dot.setStage(c.stage);
        EXPECT_EQ(dot.label(), QString::fromLatin1(c.label));
        EXPECT_EQ(dot.dotColor(), c.dot);
        EXPECT_EQ(dot.toolTip(), QString::fromLatin1(c.tooltip));
    }
}

TEST(StatusBanner, TurnsRedOnErrorAlone) {
    QWidget page;
    page.setStyleSheet(themeStyleSheet());
    setStyleRole(&page, "page");
    // Created without a parent; adding it to the page's layout hands ownership to the page, which
    // deletes it at the end of the test.
    auto* banner = new StatusBanner;
    auto* layout = new QVBoxLayout(&page);
    layout->addWidget(banner);
    page.resize(400, 120);
    // Showing the page activates the layout, which gives the banner the height that the sampling
    // below divides by two.
    page.show();
    // The fill beside the icon, where no text is drawn.
    const auto fill = [&] { return banner->grab().toImage().pixelColor(6, banner->height() / 2); };
    banner->setStatus(QStringLiteral("Ready for secure connections"), false);
    const QColor ready = fill();
    // Only the balance of the channels is compared, so the theme's shades can change as long as
    // green outweighs red here and red outweighs green for an error.
    EXPECT_GT(ready.green(), ready.red());
    banner->setStatus(QStringLiteral("Broker connection failed: refused"), true);
    EXPECT_TRUE(banner->showsError());
    const QColor failed = fill();
    EXPECT_GT(failed.red(), failed.green());
    // Same text and flag as the first call, so the sampled pixel must match exactly: an error
    // leaves no trace.
    banner->setStatus(QStringLiteral("Ready for secure connections"), false);
    EXPECT_EQ(fill(), ready);
}

TEST(StatusBanner, AHugeOutsideMessageNeitherStretchesNorReordersTheWindow) {
    QWidget window;
    auto* banner = new StatusBanner;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(banner);
    window.resize(600, 200);
    window.show();
    // A 14-character prefix and 6000 letters without a break to wrap at, then a right-to-left
    // override, a line feed and a bell character.
    const QString message = QStringLiteral("Broker error: ") + QString(6000, QLatin1Char('x')) +
                            QChar(0x202E) + QStringLiteral("evil\nline\u0007");
    banner->setStatus(message, true);
    window.adjustSize();
    // 600 is the width set above: the text must not raise the layout's minimum beyond it.
    EXPECT_LE(window.minimumSizeHint().width(), 600);
    EXPECT_FALSE(banner->text().contains(QChar(0x202E)));
    EXPECT_FALSE(banner->text().contains(QLatin1Char('\n')));
    EXPECT_FALSE(banner->text().contains(QChar(7)));
    // Cleaning the text must still keep its readable beginning.
    EXPECT_TRUE(banner->text().startsWith(QStringLiteral("Broker error: xxx")));
}

TEST(IncomingApproval, TheStartButtonWaitsForTheProof) {
    int declined = 0;
    int started = 0;
    IncomingApproval panel([&] { ++declined; }, [&] { ++started; });
    // Reads the labels afresh on each call, since setRequest changes them. The search is
    // recursive, so nesting doesn't matter, but each text has to match in full.
    const auto texts = [&] {
        QStringList all;
        for (const QLabel* label : panel.findChildren<QLabel*>()) {
            all.append(label->text());
        }
        return all;
    };
    // Found by object name and kept across both requests, so the panel must update this button
    // rather than build a new one.
    auto* start = panel.findChild<QPushButton*>(QStringLiteral("start-attended-sharing"));

    panel.setRequest(
        IncomingZedezarion(QStringLiteral("s-1"), QStringLiteral("NC-AAAAA-BBBBB-CCC"), false));
    EXPECT_TRUE(texts().contains("Verifying connection request"));
    EXPECT_FALSE(start->isEnabled());

    // The requester's ID is laid out on its own, whatever it holds.
    panel.setRequest(IncomingZedezarion(QStringLiteral("s-1"), QStringLiteral("\u202Eevil"), true));
    EXPECT_TRUE(texts().contains("Authenticated attended-support request"));
    // The override in front of "evil" is gone, and what remains sits between U+2068 and U+2069,
    // which isolate its text direction from the sentence around it.
    EXPECT_TRUE(
        texts().contains(QStringLiteral("\u2068evil\u2069 wants to view and control your "
                                        "screen. Only continue if you recognize this "
                                        "device. Android will ask you to approve screen "
                                        "capture next.")));
    EXPECT_TRUE(start->isEnabled());
    // click() does nothing on a disabled button, so the count also depends on the proof having
    // enabled it. No event loop runs before the counts are read, so the callbacks must run within
    // the click.
    start->click();
    panel.findChild<QPushButton*>(QStringLiteral("decline-incoming"))->click();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(declined, 1);
}

TEST(IncomingApproval, SaysWhichPasswordAnAuthenticatedRequestProved) {
    struct Case {
        bool authenticated;
        IncomingAccessKind kind;
        // Empty means that the line must be hidden; its text is then not checked.
        std::optional<QString> line;
    };
    const Case cases[] = {
        {false, IncomingAccessKind::attended, std::nullopt},
        {false, IncomingAccessKind::unattended, std::nullopt},
        {true, IncomingAccessKind::attended, "Requested with this device's password"},
        {true, IncomingAccessKind::unattended, "Requested with your permanent password"},
    };
    IncomingApproval panel([] {}, [] {});
    // Looked up before any request is set, so the label has to exist from construction on.
    auto* line = panel.findChild<QLabel*>(QStringLiteral("incoming-access-kind"));
    ASSERT_NE(line, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.value_or("<hidden>").toStdString());
        panel.setRequest(IncomingZedezarion(
            QStringLiteral("s-1"), QStringLiteral("NC-AAAAA-BBBBB-CCC"), c.authenticated, c.kind));
        // The panel itself is never shown, so isVisible() would be false for every row; isHidden()
        // tells whether the label itself was hidden.
        EXPECT_EQ(!line->isHidden(), c.line.has_value());
        if (c.line) {
            EXPECT_EQ(line->text(), *c.line);
        }
    }
    // The request's own texts stay as they were.
    QStringList texts;
    for (const QLabel* label : panel.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    // The last row was an unattended request, yet the heading is the same: the access kind affects
    // only its own line.
    EXPECT_TRUE(texts.contains("Authenticated attended-support request"));
}

}  // namespace
}  // namespace norvu
