// The one place where the setup tells what happened: the log lines, the
// message boxes and the exit code. Every failure goes through ReportFailure,
// which writes its log line, shows its message box only when the run shows
// dialogs, and keeps the first failure's exit code.
//
// A log that cannot be opened or written is given up without a word: the
// install goes on. The log never gets the licence text: nothing here is
// handed it.
#pragma once
#include <windows.h>

#include <cstdint>

#include "setup/command_line.h"
#include "setup/exit_codes.h"

// Takes the run's options (kept, not copied: they live as long as the run),
// opens the log when one was asked for, and writes the first line: the
// setup's version and its command line.
void ReportBegin(const SetupOptions* options, const WCHAR* commandLine);

// The welcome dialog and message boxes are shown (an interactive run).
bool ReportShowsDialogs();
// Progress windows are shown (interactive and /passive).
bool ReportShowsProgress();

// One log line "label" or "label: value", the value in the ANSI code page.
void ReportStep(const char* label, const char* ansiValue = nullptr);
// The same with a UTF-16 value.
void ReportStepWide(const char* label, const WCHAR* value);
// "label: value (N bytes)".
void ReportStepBytes(const char* label, const char* ansiValue, uint64_t bytes);
void ReportStepWideBytes(const char* label, const WCHAR* value, uint64_t bytes);
// "extracted: NAME (N bytes)" for the file `name` in `folder`, as the archive
// wrote it, or "not extracted: NAME" when `result` says it did not come out.
void ReportExtracted(const char* folder, const char* name, int32_t result);

// A failure: its log line (the cause in the words of the exit-code table,
// then `text` and `subject`, then the system's error code when not 0), the
// message box `text` with `caption` and `boxStyle` (no owner) when the run
// shows dialogs and `text` is given, and `code` as the exit code when it is
// the first. `subject`, when given, is the file or folder the failure is
// about, shown after a blank line below `text` (logged only with a `text`);
// it is UTF-16, for its name
// may hold what the ANSI code page cannot spell.
void ReportFailure(SetupExit code, const char* text, const char* caption, UINT boxStyle, DWORD systemError,
                   const WCHAR* subject = nullptr);

// Writes the last line and returns the exit code: `legacyCode` in a run
// without switches; otherwise the first failure's code, or `cleanCode` when
// there was none.
int ReportEnd(int legacyCode, SetupExit cleanCode);
