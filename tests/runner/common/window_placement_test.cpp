#include "window_placement.h"

#include <gtest/gtest.h>

namespace norvu::runner {
namespace {

TEST(WindowPlacement, KeepsWhatFitsAndFitsTheRestIntoTheWorkArea) {
    struct Case {
        const char* name;
        PixelRect wanted;
        PixelRect workArea;
        PixelRect placed;
    };
    // 1920 x 1080 at 150 %: 1280 x 720 at (10, 10) becomes 1920 x 1080 at (15, 15), on a work
    // area of 1920 x 1032 above a 48-pixel taskbar.
    const Case cases[] = {
        {"fits", {15, 15, 1935, 1095}, {0, 0, 2400, 1452}, {15, 15, 1935, 1095}},
        {"exactly the work area", {0, 0, 1920, 1032}, {0, 0, 1920, 1032}, {0, 0, 1920, 1032}},
        {"larger than a laptop at 150 %",
         {15, 15, 1935, 1095},
         {0, 0, 1920, 1032},
         {0, 0, 1920, 1032}},
        {"too wide only", {10, 10, 2570, 730}, {0, 0, 2400, 1452}, {0, 10, 2400, 730}},
        {"past the right edge", {1000, 10, 2280, 730}, {0, 0, 1920, 1032}, {640, 10, 1920, 730}},
        {"taskbar on top", {10, 10, 1290, 730}, {0, 40, 1920, 1080}, {10, 40, 1290, 760}},
        {"second monitor left of the first",
         {-1900, 10, -620, 730},
         {-1920, 0, 0, 1040},
         {-1900, 10, -620, 730}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitIntoWorkArea(c.wanted, c.workArea), c.placed) << c.name;
    }
}

}  // namespace
}  // namespace norvu::runner
