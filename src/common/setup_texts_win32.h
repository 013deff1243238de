// The choice of the setup's text set at start, from the sets cepack packed
// into the program's resources (common/text_set_format.h).
#pragma once
#include <windows.h>

#include <cstdint>

// Reads the program's text sets, picks the one for the user's UI language
// (the forced language first when not 0) among those the system's ANSI code
// page shows, and makes it the process's texts. A program without sets, or
// whose sets all fail to read or to show, keeps the built-in English.
void SetupTextsChooseAtStart(HINSTANCE instance, uint16_t forcedLanguage);
