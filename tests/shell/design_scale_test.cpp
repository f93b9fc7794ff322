// The window's growth with the desktop's text size, worked out without a window.
#include "shell/design_scale.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vesk {
// This sits in namespace vesk so that argument-dependent lookup finds it when a failed EXPECT_EQ
// prints its rectangles.
std::ostream& operator<<(std::ostream& out, const DesignRect& r) {
    return out << "{" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << "}";
}
}  // namespace vesk

namespace {

using vesk::DesignRect;

// 96 dpi is the design size, so 120 gives 120 / 96 = 1.25. Everything below 96, zero and negative
// values included, is held at 1.0.
TEST(DesignScale, GrowsWithTheTextSizeAndNeverShrinks) {
    const struct {
        double dpi;
        double scale;
    } cases[] = {
        {-5, 1.0},   {0, 1.0},   {72, 1.0},   {95.9, 1.0}, {96, 1.0},
        {120, 1.25}, {144, 1.5}, {168, 1.75}, {192, 2.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(vesk::design_scale_for(c.dpi), c.scale) << c.dpi;
}

TEST(DesignScale, LengthsRoundHalvesAwayFromZeroAndControlsThatMeetStillMeet) {
    EXPECT_EQ(vesk::scaled(202, 1.5), 303);
    // 3 * 1.5 is 4.5 and goes to 5. The negative length below mirrors it, -4.5 to -5.
    EXPECT_EQ(vesk::scaled(3, 1.5), 5);
    EXPECT_EQ(vesk::scaled(-3, 1.5), -5);
    EXPECT_EQ(vesk::scaled(7, 1.25), 9);

    // At 1.25 a width of 30 alone would become 37.5, and the left control would run 1 pixel
    // into its neighbour.
    const DesignRect left{10, 10, 30, 21};
    const DesignRect right{40, 10, 30, 21};
    // Edges are rounded and the width is their difference: 12.5 goes to 13, the right edge 40
    // becomes 50, and 50 - 13 leaves 37.
    EXPECT_EQ(vesk::scaled(left, 1.25), (DesignRect{13, 13, 37, 26}));
    EXPECT_EQ(vesk::scaled(right, 1.25), (DesignRect{50, 13, 38, 26}));
    EXPECT_EQ(vesk::scaled(left, 1.0), left);
}

TEST(DesignScale, GrownWindowIsMovedBackIntoTheWorkArea) {
    // The size is rounded on its own here, not from the edges: at 1.25 the width 614 gives 767.5,
    // so 768, where the edges would give 1020 - 253 = 767. Moving back subtracts the size from the
    // area's far edge, as in 1100 - 921 = 179.
    const DesignRect window{202, 66, 614, 474};
    const struct {
        const char* name;
        double scale;
        DesignRect area;
        DesignRect placed;
    } cases[] = {
        {"design size, even where it runs off", 1.0, {0, 0, 800, 600}, {202, 66, 614, 474}},
        {"grown, room to spare", 1.5, {0, 0, 1920, 1080}, {303, 99, 921, 711}},
        {"grown, moved back from the right and bottom",
         1.5,
         {0, 0, 1100, 760},
         {179, 49, 921, 711}},
        {"larger than the work area: its top-left corner inside",
         2.0,
         {0, 27, 1024, 741},
         {0, 27, 1228, 948}},
        {"work area of a second monitor", 1.5, {1920, 0, 1280, 1024}, {1920, 99, 921, 711}},
        {"fractional", 1.25, {0, 0, 1920, 1080}, {253, 83, 768, 593}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vesk::placed_window(window, c.scale, c.area), c.placed) << c.name;
}

}  // namespace
