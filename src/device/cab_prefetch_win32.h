// The CAB files decoded while the user reads the licence. Once the data file
// is on the device, the driver starts workers that extract the entries the
// hand-off will stage (Setup.ini and the device kind's CAB files) into the
// run's own folder, one decoder per worker, up to one worker per core. On
// "I agree" the hand-off takes each entry from there (waiting, with a
// progress window, for one still being decoded) and moves it into the
// staging folder; whatever was not moved goes when the prefetch ends.
#pragma once
#include <windows.h>

#include <cstdint>

#include "payload/archive.h"

// Starts extracting `count` entries (names as the hand-off asks for them,
// each stored or compressed) from the program's own file into `folder`,
// which must stay until CabPrefetchEnd. `owner` is read when the hand-off
// stages an entry: the window that then owns the progress windows. False,
// with nothing started, when the workers cannot be had; the hand-off then
// extracts as it always has.
bool CabPrefetchStart(HINSTANCE instance, HWND const* owner, const char* folder, const char* const* names,
                      const bool* compressed, uint32_t count);

// Stages one entry into `stagingDir`, with the result and counts that
// ExtractPayloadFile gives for the same entry: moved from the prefetch when
// it holds the entry written whole, by ExtractPayloadFile otherwise (after
// the workers have returned), so that an entry that fails fails as it
// always has. `showProgress` false: no progress window for an entry still
// being decoded, as an unattended run shows none.
int32_t CabPrefetchStage(const char* wantedName, const char* stagingDir, bool compressed,
                         ArchiveExtractStats* stats, bool showProgress);

// Stops the workers, waits for them, and deletes every file they wrote that
// was not staged. Safe to call when nothing was started, and more than once.
void CabPrefetchEnd();
