// Placement and bar arithmetic of the progress window.
#include "ui/progress_layout.h"

LayoutPoint CenterOnScreenPosition(int32_t screenWidth, int32_t screenHeight,
                                   int32_t windowWidth, int32_t windowHeight) {
    // 64-bit intermediates: the differences cannot overflow whatever the
    // sizes; C++ division truncates toward zero as required.
    int64_t x = (int64_t(screenWidth) - windowWidth) / 2;
    int64_t y = (int64_t(screenHeight) - windowHeight - progress::kCentreRaise) / 2;
    return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

ProgressBarGeometry ProgressBarGeometryForWell(const LayoutRect& wellClient) {
    ProgressBarGeometry g;
    g.barRect = {wellClient.left + progress::kBarInset, wellClient.top + progress::kBarInset,
                 wellClient.right - progress::kBarInset, wellClient.bottom - progress::kBarInset};
    g.barWidth = g.barRect.right - g.barRect.left;
    return g;
}

int32_t ProgressFillWidth(int32_t barWidth, uint32_t percent) {
    if (barWidth <= 0) return 0;
    if (percent > 100) percent = 100;
    return static_cast<int32_t>(uint64_t(barWidth) * percent / 100u);
}
