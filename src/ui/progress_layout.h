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
LayoutPoint CenterOnScreenPosition(int32_t screenWidth, int32_t screenHeight,
                                   int32_t windowWidth, int32_t windowHeight);

// The bar for a well whose client rectangle is `wellClient`: moved inwards by
// 2 pixels on each side.
ProgressBarGeometry ProgressBarGeometryForWell(const LayoutRect& wellClient);

// Width of the black block for `percent`: barWidth * percent / 100 rounded
// down, the percentage clamped to 100 first so the block never leaves the
// bar (the decoder may report a little more than 100 at a stream's end).
// A non-positive barWidth gives 0.
int32_t ProgressFillWidth(int32_t barWidth, uint32_t percent);
