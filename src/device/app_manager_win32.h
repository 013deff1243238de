// The hand-off on "I agree": stage Setup.ini and the device kind's CABs and
// start the Windows CE application manager.
#pragma once
#include <cstdint>

#include "device/app_manager.h"

// Whoever runs the hand-off hears what it does through these; the hand-off
// itself shows nothing but its progress windows, and those only when asked.
struct HandOffHooks {
    bool progressWindows;
    // A failure that ends the hand-off: its outcome, the message an
    // interactive run shows (with its caption and MessageBox style), and the
    // system's error code (0 when the failure is none of the system's).
    void (*failed)(void* context, HandOffOutcome outcome, const char* message, const char* caption,
                   unsigned boxStyle, unsigned long systemError);
    // A step: the staging folder (`text`), an entry extracted into `folder`
    // (`text` its name, `result` that of the extraction), the command line
    // the application manager is started with.
    void (*step)(void* context, HandOffStep step, const char* folder, const char* text, int32_t result);
    void* context;
};

// Runs the hand-off and returns how it ended. Null `hooks`: each failure is
// told in its message box, with progress windows, and nothing else is told.
HandOffOutcome LaunchAppManager(const HandOffHooks* hooks);
