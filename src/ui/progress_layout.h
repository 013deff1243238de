// The arithmetic of the progress window, free of platform calls: where a
// window goes when it is centred on the screen, the bar rectangle inside the
// sunken well, and how much of the bar a percentage blackens.
#pragma once
#include <cstdint>

namespace progress {
// The screen centre is raised by this many pixels (taskbar allowance).
constexpr int32_t kCentreRaise = 27;
// The bar sits this many pixels inside the well's client rectangle.
constexpr int32_t kBarInset = 2;
// The bar is redrawn at most once in this many milliseconds (about 30 times
// a second, as often as the eye follows it): a draw costs a device context,
// a fill and a text line, and work may report far more often than that.
constexpr uint32_t kRedrawIntervalMs = 33;
// A fill of this width stands for "nothing": no block drawn or asked for.
constexpr int32_t kNoFill = -1;
}  // namespace progress

struct LayoutRect {
    int32_t left, top, right, bottom;
};

struct LayoutPoint {
    int32_t x, y;
};

// The one bar geometry of the process: written when a progress window opens,
// read by each progress message. One record, so at most one window at a time.
struct ProgressBarGeometry {
    LayoutRect barRect;  // client coordinates of the well
    int32_t barWidth;    // barRect.right - barRect.left
};

// Top-left corner for a w x h window on a W x H screen: ((W - w) / 2,
// (H - h - 27) / 2), each division truncating toward zero, so a window taller
// than the screen gets y = -63 rather than -64 for H 600, h 700.
LayoutPoint CenterOnScreenPosition(int32_t screenWidth, int32_t screenHeight, int32_t windowWidth,
                                   int32_t windowHeight);

// The bar for a well whose client rectangle is `wellClient`: moved inwards by
// 2 pixels on each side.
ProgressBarGeometry ProgressBarGeometryForWell(const LayoutRect& wellClient);

// Width of the black block for `percent`: barWidth * percent / 100 rounded
// down, the percentage clamped to 100 first so the block never leaves the
// bar (the decoder may report a little more than 100 at a stream's end).
// A non-positive barWidth gives 0.
int32_t ProgressFillWidth(int32_t barWidth, uint32_t percent);

// When the progress window draws. Each message asks for a block; the window
// draws only a block that is at least a pixel wider than the one on screen,
// and only once kRedrawIntervalMs has passed since its last draw, so that
// work reporting every byte costs no more than 30 draws a second. The first
// message is always drawn (it puts the text up), and so is the first one
// after the well has painted its own background over the bar. What was asked
// for last and never drawn is drawn when the window is about to disappear.
// Ticks are milliseconds of a clock that may wrap around.
struct ProgressPace {
    int32_t drawnFill;   // block on screen; kNoFill before the first draw or
                         // once the well has wiped it
    int32_t wantedFill;  // widest block asked for since then; kNoFill: none
    uint32_t drawnAt;    // tick of the last draw
};

// The pace of a new window: nothing drawn, nothing asked for.
ProgressPace ProgressPaceStart();

// A message asks for a block `fill` pixels wide at tick `now`. Returns true
// when the window is to draw now, the block of `pace->wantedFill` (never
// narrower than one drawn before, as a lower percentage never shortens the
// bar) and the text over it; the draw is then recorded.
bool ProgressPaceOnMessage(ProgressPace* pace, int32_t fill, uint32_t now);

// The window is about to disappear. Returns true when the block asked for
// last is not on screen yet and is to be drawn now (recorded as drawn).
bool ProgressPaceOnClose(ProgressPace* pace, uint32_t now);

// The well has painted its background over the bar: the next message draws.
void ProgressPaceOnWellPainted(ProgressPace* pace);
