// The pointer mapping as tables: positions on the letterboxed picture, the tap/swipe and
// short/long boundaries, swipe durations and the wheel, all on a fake clock.
#include "ui/viewer/remote_pointer_mapper.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvu {
namespace {

using namespace std::chrono_literals;

const QSizeF area(1000, 1000);
const QSizeF landscape(1920, 1080);  // drawn at y 218.75 … 781.25
const QPointF centre(500, 500);
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct PositionCase {
    const char* name;
    QPointF point;
    QSizeF area;
    QSizeF picture;
    std::optional<QPointF> expected;
};

class ToRemotePositionTest : public testing::TestWithParam<PositionCase> {};

TEST_P(ToRemotePositionTest, MapsOntoThePictureOrNowhere) {
    const auto& c = GetParam();
    const auto actual = toRemotePosition(c.point, c.area, c.picture);
    ASSERT_EQ(actual.has_value(), c.expected.has_value());
    if (actual) {
        EXPECT_NEAR(actual->x(), c.expected->x(), 1e-9);
        EXPECT_NEAR(actual->y(), c.expected->y(), 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToRemotePositionTest,
    testing::Values(
        PositionCase{"Centre", centre, area, landscape, QPointF(0.5, 0.5)},
        PositionCase{"TopBar", QPointF(500, 100), area, landscape, std::nullopt},
        PositionCase{"TopEdgeInclusive", QPointF(0, 218.75), area, landscape, QPointF(0, 0)},
        PositionCase{"JustAboveTopEdge", QPointF(500, 218.74), area, landscape, std::nullopt},
        PositionCase{"BottomEdgeExclusive", QPointF(500, 781.25), area, landscape, std::nullopt},
        PositionCase{"JustAboveBottomEdge", QPointF(500, 781.24), area, landscape,
                     QPointF(0.5, 562.49 / 562.5)},
        PositionCase{"RightEdgeExclusive", QPointF(1000, 500), area, landscape, std::nullopt},
        PositionCase{"PortraitSideBar", QPointF(200, 500), area, QSizeF(1080, 1920), std::nullopt},
        PositionCase{"PortraitQuarter", QPointF(359.375, 250), area, QSizeF(1080, 1920),
                     QPointF(0.25, 0.25)},
        PositionCase{"PictureSizeUnknown", centre, area, QSizeF(0, 0), std::nullopt},
        PositionCase{"EmptyArea", centre, QSizeF(0, 1000), landscape, std::nullopt},
        PositionCase{"NegativeArea", centre, QSizeF(-5, 1000), landscape, std::nullopt},
        PositionCase{"NanPicture", centre, area, QSizeF(nan, 1080), std::nullopt},
        PositionCase{"NanPoint", QPointF(nan, 500), area, landscape, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class RemotePointerMapperTest : public testing::Test {
  protected:
    // Press at `from`, hold `held`, release at `to`, with control possible.
    std::optional<RemoteGesture> gesture(QPointF from, std::chrono::milliseconds held, QPointF to) {
        mapper.press(1, Qt::LeftButton, from, area, landscape);
        clock.advance(held);
        return mapper.release(1, to, area, landscape, true);
    }

    std::optional<RemoteSwipe> notch(double scrollDown, QPointF at = centre) {
        return mapper.wheel(scrollDown, at, area, landscape, true);
    }

    test::FakeClock clock;
    RemotePointerMapper mapper{clock};
};

struct PressCase {
    const char* name;
    QPointF to;  // the press is always at the centre
    int heldMs;
    // A tap (with its long-press flag) or a swipe (with its duration).
    bool isTap;
    bool longPress;
    int durationMs;
};

class PressReleaseTest : public RemotePointerMapperTest,
                         public testing::WithParamInterface<PressCase> {};

TEST_P(PressReleaseTest, BecomesTheRightGesture) {
    const auto& c = GetParam();
    const auto result = gesture(centre, std::chrono::milliseconds(c.heldMs), c.to);
    ASSERT_TRUE(result.has_value());
    const auto remote = *toRemotePosition(c.to, area, landscape);
    if (c.isTap) {
        const auto* tap = std::get_if<RemoteTap>(&*result);
        ASSERT_NE(tap, nullptr);
        EXPECT_EQ(tap->longPress, c.longPress);
        // At the release point, not the press point.
        EXPECT_DOUBLE_EQ(tap->x, remote.x());
        EXPECT_DOUBLE_EQ(tap->y, remote.y());
    } else {
        const auto* swipe = std::get_if<RemoteSwipe>(&*result);
        ASSERT_NE(swipe, nullptr);
        EXPECT_DOUBLE_EQ(swipe->x1, 0.5);
        EXPECT_DOUBLE_EQ(swipe->y1, 0.5);
        EXPECT_DOUBLE_EQ(swipe->x2, remote.x());
        EXPECT_DOUBLE_EQ(swipe->y2, remote.y());
        EXPECT_EQ(swipe->durationMs, c.durationMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PressReleaseTest,
    testing::Values(PressCase{"Still", centre, 100, true, false, 0},
                    PressCase{"TwelvePixelsIsATap", QPointF(512, 500), 100, true, false, 0},
                    PressCase{"TwelvePixelsUpIsATap", QPointF(500, 488), 100, true, false, 0},
                    PressCase{"SlightlyMoreIsASwipe", QPointF(512.01, 500), 100, false, false, 100},
                    PressCase{"Held549IsShort", centre, 549, true, false, 0},
                    PressCase{"Held550IsLong", centre, 550, true, true, 0},
                    PressCase{"LongPressAfterSmallJitter", QPointF(505, 495), 900, true, true, 0},
                    PressCase{"FlickTakesAtLeast80", QPointF(700, 300), 40, false, false, 80},
                    PressCase{"DragKeepsItsTime", QPointF(700, 300), 640, false, false, 640},
                    PressCase{"LongDragTakesAtMost3000", QPointF(200, 700), 5000, false, false,
                              3000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemotePointerMapperTest, PressesThatMustSendNothing) {
    // In the letterbox bar: not tracked, so its release inside the picture sends nothing.
    EXPECT_FALSE(gesture(QPointF(500, 100), 10ms, centre));
    // Inside the picture, released in the bar.
    EXPECT_FALSE(gesture(centre, 10ms, QPointF(500, 900)));
    // Right, middle and left-with-right buttons.
    for (const auto buttons :
         {Qt::MouseButtons(Qt::RightButton), Qt::MouseButtons(Qt::MiddleButton),
          Qt::LeftButton | Qt::RightButton}) {
        mapper.press(1, buttons, centre, area, landscape);
        EXPECT_FALSE(mapper.release(1, centre, area, landscape, true));
    }
    // Control lost between press and release.
    mapper.press(1, Qt::LeftButton, centre, area, landscape);
    EXPECT_FALSE(mapper.release(1, centre, area, landscape, false));
    // Cancelled, by its pointer or with every press.
    mapper.press(1, Qt::LeftButton, centre, area, landscape);
    mapper.cancel(1);
    EXPECT_FALSE(mapper.release(1, centre, area, landscape, true));
    mapper.press(1, Qt::LeftButton, centre, area, landscape);
    mapper.cancelAll();
    EXPECT_FALSE(mapper.release(1, centre, area, landscape, true));
}

// Its release was lost on the way: the new press is the one that counts, never a swipe from the
// old place.
TEST_F(RemotePointerMapperTest, TheTrackedPointerPressingAgainStartsOver) {
    mapper.press(1, Qt::LeftButton, QPointF(250, 500), area, landscape);
    clock.advance(2s);
    const auto result = gesture(QPointF(700, 500), 10ms, QPointF(700, 500));
    ASSERT_TRUE(result && std::holds_alternative<RemoteTap>(*result));
    EXPECT_FALSE(std::get<RemoteTap>(*result).longPress);
    EXPECT_DOUBLE_EQ(std::get<RemoteTap>(*result).x, 0.7);
}

TEST_F(RemotePointerMapperTest, ASecondPointerIsIgnoredWhileTheFirstIsHeld) {
    mapper.press(1, Qt::NoButton, centre, area, landscape);
    mapper.press(2, Qt::NoButton, QPointF(300, 300), area, landscape);
    EXPECT_FALSE(mapper.release(2, QPointF(300, 300), area, landscape, true));
    mapper.cancel(2);  // not the tracked pointer: the first press survives
    const auto result = mapper.release(1, centre, area, landscape, true);
    ASSERT_TRUE(result && std::holds_alternative<RemoteTap>(*result));
    // Tracking ended with the release: a new press is taken.
    EXPECT_TRUE(gesture(centre, 10ms, centre));
}

TEST_F(RemotePointerMapperTest, WheelNotchesAreThrottledNotAddedUp) {
    ASSERT_TRUE(notch(120));
    clock.advance(50ms);
    EXPECT_FALSE(notch(120));
    clock.advance(40ms);  // 90 ms since the last swipe sent
    EXPECT_TRUE(notch(120));
    clock.advance(100ms);
    EXPECT_TRUE(notch(-120));
}

TEST_F(RemotePointerMapperTest, WheelSwipesCoverAFixedSpanInsideThePicture) {
    // Scrolling down at the very top: the finger moves up from 0.40 to 0.04.
    const auto down = notch(120, QPointF(250, 218.75));
    ASSERT_TRUE(down);
    EXPECT_DOUBLE_EQ(down->x1, 0.25);
    EXPECT_DOUBLE_EQ(down->x2, 0.25);
    EXPECT_NEAR(down->y1, 0.40, 1e-12);
    EXPECT_NEAR(down->y2, 0.04, 1e-12);
    EXPECT_EQ(down->durationMs, 220);

    // Scrolling up at the very bottom: the finger moves down from 0.60 to 0.96.
    clock.advance(100ms);
    const auto up = notch(-1, QPointF(500, 781.24));
    ASSERT_TRUE(up);
    EXPECT_NEAR(up->y1, 0.60, 1e-12);
    EXPECT_NEAR(up->y2, 0.96, 1e-12);
}

TEST_F(RemotePointerMapperTest, WheelStepsThatSendNothingDoNotStartTheThrottle) {
    EXPECT_FALSE(notch(0));
    EXPECT_FALSE(notch(nan));
    EXPECT_FALSE(notch(120, QPointF(500, 100)));  // in the bar
    EXPECT_FALSE(mapper.wheel(120, centre, area, landscape, false));
    EXPECT_TRUE(notch(120));
}

TEST(ScrollDownAmountTest, TurningTheWheelTowardsTheUserScrollsDown) {
    EXPECT_GT(scrollDownAmount(QPoint(0, -120)), 0);
    EXPECT_LT(scrollDownAmount(QPoint(0, 120)), 0);
    EXPECT_EQ(scrollDownAmount(QPoint(120, 0)), 0);
    EXPECT_GT(scrollDownAmount(QPoint(0, std::numeric_limits<int>::min())), 0);
}

}  // namespace
}  // namespace norvu
