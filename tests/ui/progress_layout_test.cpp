#include "ui/progress_layout.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(CenterOnScreen, Positions) {
    struct Case {
        const char* label;
        int32_t W, H, w, h;
        int32_t x, y;
    } cases[] = {
        {"286x63 on 1024x768", 1024, 768, 286, 63, 369, 339},
        {"odd height rounds toward zero", 1024, 768, 286, 64, 369, 338},
        {"taller than the screen", 800, 600, 286, 700, 257, -63},
        {"wider than the screen", 640, 480, 701, 100, -30, 176},
        {"exactly the screen", 1024, 768, 1024, 768, 0, -13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LayoutPoint p = CenterOnScreenPosition(c.W, c.H, c.w, c.h);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}

TEST(CenterOnScreen, ExtremeSizesDoNotOverflow) {
    LayoutPoint p = CenterOnScreenPosition(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    EXPECT_EQ(p.x, INT32_MAX);
    EXPECT_EQ(p.y, static_cast<int32_t>((int64_t(INT32_MAX) - INT32_MIN - 27) / 2));
}

TEST(ProgressBar, GeometryIsTheWellShrunkByTwo) {
    ProgressBarGeometry g = ProgressBarGeometryForWell({0, 0, 254, 30});
    EXPECT_EQ(g.barRect.left, 2);
    EXPECT_EQ(g.barRect.top, 2);
    EXPECT_EQ(g.barRect.right, 252);
    EXPECT_EQ(g.barRect.bottom, 28);
    EXPECT_EQ(g.barWidth, 250);
}

TEST(ProgressBar, FillWidth) {
    struct Case {
        int32_t barWidth;
        uint32_t percent;
        int32_t fill;
    } cases[] = {
        {250, 0, 0},   {250, 1, 2},   {250, 33, 82},  {250, 99, 247}, {250, 100, 250},
        {250, 101, 250},  // the decoder's last match may report a little more
        {250, 0xFFFFFFFFu, 250}, {3, 50, 1}, {0, 50, 0}, {-4, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.barWidth << " @ " << c.percent);
        EXPECT_EQ(ProgressFillWidth(c.barWidth, c.percent), c.fill);
    }
}

}  // namespace
