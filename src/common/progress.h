// Progress reports: a percentage of work done, handed to whoever listens.
// The codec, the archive reader and the device push report through it; the
// Win32 layer binds it to a progress window, the tools and the tests to
// their own displays.
#pragma once
#include <cstdint>

struct ProgressCallback {
    // Takes a percentage of work done. `report` may be null: nobody listens.
    void (*report)(void* context, uint32_t percent);
    void* context;
};

inline void ReportProgress(const ProgressCallback& progress, uint32_t percent) {
    if (progress.report) progress.report(progress.context, percent);
}

// count * 100 / total, rounded down, with a product that cannot overflow.
// A total of 0 yields 0.
inline uint32_t PercentOf(uint64_t count, uint64_t total) {
    return total == 0 ? 0 : static_cast<uint32_t>(count * 100u / total);
}
