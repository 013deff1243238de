// Placement, bar arithmetic and redraw pace of the progress window.
#include "ui/progress_layout.h"

LayoutPoint CenterOnScreenPosition(int32_t screenWidth, int32_t screenHeight, int32_t windowWidth,
                                   int32_t windowHeight) {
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

ProgressPace ProgressPaceStart() { return ProgressPace{progress::kNoFill, progress::kNoFill, 0}; }

static bool DrawNow(ProgressPace* pace, uint32_t now) {
    pace->drawnFill = pace->wantedFill;
    pace->drawnAt = now;
    return true;
}

bool ProgressPaceOnMessage(ProgressPace* pace, int32_t fill, uint32_t now) {
    if (fill < 0) fill = 0;
    if (fill > pace->wantedFill) pace->wantedFill = fill;
    if (pace->drawnFill == progress::kNoFill) return DrawNow(pace, now);
    if (pace->wantedFill <= pace->drawnFill) return false;
    // Unsigned difference: right across a wrap of the tick counter.
    if (now - pace->drawnAt < progress::kRedrawIntervalMs) return false;
    return DrawNow(pace, now);
}

bool ProgressPaceOnClose(ProgressPace* pace, uint32_t now) {
    if (pace->wantedFill <= pace->drawnFill) return false;  // also: never asked
    return DrawNow(pace, now);
}

void ProgressPaceOnWellPainted(ProgressPace* pace) {
    pace->drawnFill = progress::kNoFill;
    pace->wantedFill = progress::kNoFill;
}
