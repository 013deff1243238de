/*
 * Checks the arithmetic behind a progress window: where it is placed, how its bar is sized and
 * filled, and when a new fill is worth drawing. The placement and bar tests compare single calls
 * with worked results. The pace tests instead carry one ProgressPace through a run of messages,
 * well repaints and a close, where what a call may draw depends on the calls before it. Time comes
 * in as a tick count argument, so no test has to wait and the counter's wraparound can be played
 * directly.
 */
#include "ui/progress_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// The vertical gap loses 27 before it is halved, the horizontal one does not: 286x63 on 1024x768
// gives x = (1024 - 286) / 2 = 369 and y = (768 - 63 - 27) / 2 = 339. Halving truncates toward
// zero for negative gaps too, so -127 / 2 is -63. An oversized window keeps its negative position;
// it is not clamped to 0.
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

// INT32_MAX - INT32_MIN is 2^32 - 1, so the gap must be formed in 64 bits. Half of it is exactly
// INT32_MAX, and y comes to 2147483634, so both results fit 32 bits again.
TEST(CenterOnScreen, ExtremeSizesDoNotOverflow) {
    LayoutPoint p = CenterOnScreenPosition(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    EXPECT_EQ(p.x, INT32_MAX);
    EXPECT_EQ(p.y, static_cast<int32_t>((int64_t(INT32_MAX) - INT32_MIN - 27) / 2));
}

// The width is taken from the shrunk rectangle, 252 - 2 = 250, not from the well's 254.
TEST(ProgressBar, GeometryIsTheWellShrunkByTwo) {
    ProgressBarGeometry g = ProgressBarGeometryForWell({0, 0, 254, 30});
    EXPECT_EQ(g.barRect.left, 2);
    EXPECT_EQ(g.barRect.top, 2);
    EXPECT_EQ(g.barRect.right, 252);
    EXPECT_EQ(g.barRect.bottom, 28);
    EXPECT_EQ(g.barWidth, 250);
}

// The fill is barWidth * percent / 100 rounded down: 250 at 33 percent is 82.5 and gives 82.
// Percentages above 100 count as 100, and a bar with no width or a negative one gives 0.
TEST(ProgressBar, FillWidth) {
    struct Case {
        int32_t barWidth;
        uint32_t percent;
        int32_t fill;
    } cases[] = {
        {250, 0, 0},
        {250, 1, 2},
        {250, 33, 82},
        {250, 99, 247},
        {250, 100, 250},
        {250, 101, 250},  // the decoder's last match may report a little more
        {250, 0xFFFFFFFFu, 250},
        {3, 50, 1},
        {0, 50, 0},
        {-4, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.barWidth << " @ " << c.percent);
        EXPECT_EQ(ProgressFillWidth(c.barWidth, c.percent), c.fill);
    }
}

// Each scenario is a run of one window's events, the ticks passed in: what
// each event draws (-1: nothing), following the rules of ProgressPace.
TEST(ProgressPace, DrawsWhatTheEyeCanSee) {
    enum Kind { Message, Close, WellPainted };
    struct Event {
        Kind kind;
        int32_t fill;  // Message: the block asked for
        uint32_t now;
        int32_t draws;  // the block drawn, -1 for no draw
    };
    // The steps of a scenario share one pace, so their order matters. The times pin the interval
    // at 33 ticks: after a draw at 1000, 1032 is too early and 1033 is not. Across the wrap, 0x11
    // - 0xFFFFFFF0 is 0x21 in unsigned arithmetic, again 33.
    struct Scenario {
        const char* label;
        std::vector<Event> steps;
    } scenarios[] = {
        {"the first message draws, also an empty block (the text goes up)", {{Message, 0, 1000, 0}}},
        {"a wider block waits for the interval",
         {{Message, 0, 1000, 0}, {Message, 5, 1010, -1}, {Message, 9, 1032, -1}, {Message, 12, 1033, 12}}},
        {"after the interval the block must still be a pixel wider",
         {{Message, 40, 0, 40}, {Message, 40, 500, -1}, {Message, 41, 501, 41}}},
        {"a narrower block is never drawn and does not hold back a wider one",
         {{Message, 80, 0, 80}, {Message, 20, 100, -1}, {Message, 81, 101, 81}}},
        {"what is asked and not drawn is the widest asked since the last draw",
         {{Message, 10, 0, 10}, {Message, 60, 5, -1}, {Message, 30, 10, -1}, {Message, 30, 40, 60}}},
        {"close draws the last block asked for when it is not on screen",
         {{Message, 0, 0, 0}, {Message, 250, 3, -1}, {Close, 0, 4, 250}}},
        {"close draws nothing when the screen is up to date",
         {{Message, 0, 0, 0}, {Message, 100, 50, 100}, {Message, 100, 51, -1}, {Close, 0, 52, -1}}},
        {"close of a window that was never sent a message draws nothing", {{Close, 0, 7, -1}}},
        {"after the well painted itself the next message draws at once, its own block",
         {{Message, 90, 0, 90}, {WellPainted, 0, 1, -1}, {Message, 50, 2, 50}, {Message, 70, 3, -1}}},
        {"a wiped well with no message since: close draws nothing",
         {{Message, 90, 0, 90}, {WellPainted, 0, 1, -1}, {Close, 0, 2, -1}}},
        {"the tick counter wraps around",
         {{Message, 1, 0xFFFFFFF0u, 1}, {Message, 2, 0xFFFFFFFFu, -1}, {Message, 3, 0x11u, 3}}},
        {"a negative fill counts as an empty block", {{Message, -5, 0, 0}, {Message, -5, 100, -1}}},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.label);
        ProgressPace pace = ProgressPaceStart();
        for (size_t i = 0; i < sc.steps.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "step " << i);
            const Event& st = sc.steps[i];
            bool drew = false;
            if (st.kind == Message) drew = ProgressPaceOnMessage(&pace, st.fill, st.now);
            if (st.kind == Close) drew = ProgressPaceOnClose(&pace, st.now);
            if (st.kind == WellPainted) ProgressPaceOnWellPainted(&pace);
            // Using -1 for no draw keeps it apart from drawing an empty block, whose fill is 0.
            EXPECT_EQ(drew ? pace.wantedFill : -1, st.draws);
            if (drew) {
                EXPECT_EQ(pace.drawnFill, st.draws);
            }
        }
    }
}

// Work that reports every byte of a second's copy draws at most about 30
// times, and the last draw is the full bar.
TEST(ProgressPace, ReportsEveryMillisecondDrawAboutThirtyTimesASecond) {
    ProgressPace pace = ProgressPaceStart();
    int draws = 0;
    int32_t last = -1;
    // Draws fall on ticks 0, 33, 66 and so on to 990, which makes 31; the closing step below adds
    // one and reaches the limit of 32.
    for (uint32_t tick = 0; tick < 1000; ++tick) {
        int32_t fill = ProgressFillWidth(250, tick * 100 / 1000);
        for (int repeat = 0; repeat < 50; ++repeat) {
            if (ProgressPaceOnMessage(&pace, fill, tick)) {
                ++draws;
                last = pace.drawnFill;
            }
        }
    }
    // The message comes only 10 ticks after the draw at 990, so it is held back and the close has
    // to put the full bar up. The || skips the close if the message did draw, so this step counts
    // one draw at most.
    if (ProgressPaceOnMessage(&pace, 250, 1000) || ProgressPaceOnClose(&pace, 1000)) {
        ++draws;
        last = pace.drawnFill;
    }
    EXPECT_LE(draws, 32);
    EXPECT_GE(draws, 25);
    EXPECT_EQ(last, 250);
}

}  // namespace
