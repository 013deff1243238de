// A minimal check for the cross-built test programs (no test framework is
// available for the MinGW build): a failed check prints its place and is
// counted; the program's exit code is the count.
#pragma once
#include <cstdio>

extern int g_failures;

#define CHECK(cond)                                                     \
    do {                                                                \
        if (!(cond)) {                                                  \
            ++g_failures;                                               \
            std::printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond); \
        }                                                               \
    } while (0)

// The logo loader's cases (setup_bitmap_test_win32.cpp).
void TestLoadSetupBitmap();
