// The setup's log, message boxes and exit code (see setup_report_win32.h).
#include "setup/setup_report_win32.h"

#include "setup/setup_log.h"
#include "setup/stub_identity.h"

// Keeps one static record for the whole run and turns each reported event into a log line, a
// message box or the exit code. ReportBegin stores the options and opens the log, the step
// functions and ReportFailure add lines, and ReportEnd writes the last one and closes the handle.
// A line goes through StartLine, some appends and WriteLine, all on the same buffer, so one line
// must be finished before the next starts. A null log handle turns logging off but leaves boxes
// and exit codes working. The assert backs the casts between WCHAR and char16_t pointers below.
static_assert(sizeof(WCHAR) == sizeof(char16_t), "log values are UTF-16");

namespace {

// `options` is null until ReportBegin, which the readers below take as an interactive run without
// switches. `firstFailure` means something only while `failed` is true.
struct Report {
    const SetupOptions* options;
    HANDLE log;  // null: no log, or given up
    bool failed;
    SetupExit firstFailure;
    LogLine line;                         // one at a time: the setup has one thread
    WCHAR wide[setuplog::kLineCapacity];  // an 8-bit value, converted
};

// All zero at the start, so it takes no room in the file.
Report g_report;

bool Logging() { return g_report.log != nullptr; }

void StartLine() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    LogLineStart(&g_report.line, LogTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                                         now.wMilliseconds});
}

// Needs an open log, so callers test Logging() before they start a line.
void WriteLine() {
    size_t length = LogLineFinish(&g_report.line);
    DWORD written = 0;
    // A short write counts as a failure too, hence the comparison with `length`.
    if (!WriteFile(g_report.log, g_report.line.text, DWORD(length), &written, nullptr) || written != length) {
        // A full disk or a vanished share: no more lines, the install goes on.
        CloseHandle(g_report.log);
        // Clearing the handle makes Logging() false, so later reports skip the log and ReportEnd
        // does not close it a second time.
        g_report.log = nullptr;
    }
}

// An 8-bit text of the ANSI code page, for a log line. A text that does not
// convert is logged as "?".
const char16_t* Widen(const char* text) {
    // Null passes through, and AppendValue then writes the label without a colon.
    if (text == nullptr) return nullptr;
    // Counted in WCHARs, as the conversion expects, not in bytes. The result lives in the one
    // shared buffer, so it must be used before the next call of Widen.
    const int capacity = int(sizeof(g_report.wide) / sizeof(g_report.wide[0]));
    // Zero also comes back when the text is too long for the buffer, so such a value is logged as
    // "?" rather than cut.
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, g_report.wide, capacity) == 0) {
        g_report.wide[0] = L'?';
        g_report.wide[1] = 0;
    }
    return reinterpret_cast<const char16_t*>(g_report.wide);
}

void AppendValue(const char* label, const char16_t* value) {
    LogLineAppend(&g_report.line, label);
    if (value) {
        LogLineAppend(&g_report.line, ": ");
        LogLineAppendWide(&g_report.line, value);
    }
}

void OpenLog(const char16_t* path) {
    // Appended to, never cut; another program may read it meanwhile.
    HANDLE file =
        CreateFileW(reinterpret_cast<const WCHAR*>(path), FILE_APPEND_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size;
    // Only an empty file gets the byte order mark; a log continued from an earlier run would
    // otherwise have one in its middle.
    if (GetFileSizeEx(file, &size) && size.QuadPart == 0) {
        DWORD written = 0;
        WriteFile(file, setuplog::kUtf8Bom, sizeof(setuplog::kUtf8Bom), &written, nullptr);
    }
    g_report.log = file;
}

const char* MeaningOf(SetupExit code) {
    for (const SetupExitMeaning& row : kSetupExitMeanings)
        if (row.code == code) return row.meaning;
    return "failed";
}

}  // namespace

void ReportBegin(const SetupOptions* options, const WCHAR* commandLine) {
    // Stored before any return, because the dialog, progress and exit code decisions need the
    // options even without a log.
    g_report.options = options;
    if (!options->hasLog) return;
    OpenLog(options->logPath);
    if (!Logging()) return;
    StartLine();
    LogLineAppend(&g_report.line, "setup ");
    LogLineAppend(&g_report.line, stubid::kProjectVersion);
    LogLineAppend(&g_report.line, " started: ");
    LogLineAppendWide(&g_report.line, reinterpret_cast<const char16_t*>(commandLine));
    WriteLine();
    // Indexed by `options->ui`, so the strings must stay in the order of that enum's values.
    static const char* const kModes[] = {"interactive", "passive (progress windows only)",
                                         "quiet (no window)"};
    ReportStep("mode", kModes[options->ui]);
}

bool ReportShowsDialogs() { return g_report.options == nullptr || g_report.options->ui == SetupUiFull; }

bool ReportShowsProgress() { return g_report.options == nullptr || g_report.options->ui != SetupUiNone; }

void ReportStep(const char* label, const char* ansiValue) {
    if (!Logging()) return;
    StartLine();
    AppendValue(label, Widen(ansiValue));
    WriteLine();
}

void ReportStepWide(const char* label, const WCHAR* value) {
    if (!Logging()) return;
    StartLine();
    AppendValue(label, reinterpret_cast<const char16_t*>(value));
    WriteLine();
}

void ReportStepWideBytes(const char* label, const WCHAR* value, uint64_t bytes) {
    if (!Logging()) return;
    StartLine();
    AppendValue(label, reinterpret_cast<const char16_t*>(value));
    LogLineAppend(&g_report.line, " (");
    LogLineAppendNumber(&g_report.line, int64_t(bytes));
    LogLineAppend(&g_report.line, " bytes)");
    WriteLine();
}

void ReportStepBytes(const char* label, const char* ansiValue, uint64_t bytes) {
    if (Logging()) ReportStepWideBytes(label, reinterpret_cast<const WCHAR*>(Widen(ansiValue)), bytes);
}

void ReportExtracted(const char* folder, const char* name, int32_t result) {
    if (!Logging()) return;
    WIN32_FILE_ATTRIBUTE_DATA found;
    char path[MAX_PATH * 2];
    // The 2 counts the backslash and the closing NUL: with MAX_PATH 260 the buffer has 520 bytes,
    // leaving 518 for folder and name together.
    if (result != 0 || lstrlenA(folder) + lstrlenA(name) + 2 > int(sizeof(path))) {
        ReportStep("not extracted", name);
        return;
    }
    lstrcpyA(path, folder);
    lstrcatA(path, "\\");
    lstrcatA(path, name);
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &found)) {
        ReportStep("extracted", name);
        return;
    }
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    ReportStepBytes("extracted", name, (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
}

namespace {

// `text`, a blank line and `subject` in one UTF-16 box with `caption`.
void ShowFailureAbout(const char* text, const char* caption, UINT boxStyle, const WCHAR* subject) {
    static WCHAR message[MAX_PATH * 2 + 512];
    // With length -1 the count includes the NUL: "abc" gives 4, so after the step back `at` is 3
    // and the first line feed replaces the NUL.
    int at = MultiByteToWideChar(CP_ACP, 0, text, -1, message, 512);
    if (at == 0) return;
    --at;  // over the NUL
    message[at++] = L'\n';
    message[at++] = L'\n';
    lstrcpynW(message + at, subject, MAX_PATH * 2);
    WCHAR wideCaption[128];
    if (MultiByteToWideChar(CP_ACP, 0, caption ? caption : "", -1, wideCaption, 128) == 0) wideCaption[0] = 0;
    MessageBoxW(nullptr, message, wideCaption, boxStyle);
}

}  // namespace

void ReportFailure(SetupExit code, const char* text, const char* caption, UINT boxStyle, DWORD systemError,
                   const WCHAR* subject) {
    // An empty subject is treated like none, in the log and in the box.
    const bool about = subject != nullptr && subject[0] != 0;
    if (Logging()) {
        StartLine();
        LogLineAppend(&g_report.line, "failed, exit code ");
        LogLineAppendNumber(&g_report.line, code);
        LogLineAppend(&g_report.line, ": ");
        LogLineAppend(&g_report.line, MeaningOf(code));
        // The text as its box shows it: the subject after a blank line,
        // which the log folds into one blank.
        if (text) {
            LogLineAppend(&g_report.line, " (");
            LogLineAppendWide(&g_report.line, Widen(text));
            if (about) {
                LogLineAppendWide(&g_report.line, u"\n\n");
                LogLineAppendWide(&g_report.line, reinterpret_cast<const char16_t*>(subject));
            }
            LogLineAppend(&g_report.line, ")");
        }
        if (systemError != 0) {
            LogLineAppend(&g_report.line, " [system error ");
            LogLineAppendNumber(&g_report.line, int64_t(systemError));
            LogLineAppend(&g_report.line, "]");
        }
        WriteLine();
    }
    // Done whether or not there is a log or a box, and before the box waits for the user. Later
    // failures are logged but leave the code alone.
    if (!g_report.failed) {
        g_report.failed = true;
        g_report.firstFailure = code;
    }
    if (!text || !ReportShowsDialogs()) return;
    if (about)
        ShowFailureAbout(text, caption, boxStyle, subject);
    else
        MessageBoxA(nullptr, text, caption, boxStyle);
}

int ReportEnd(int legacyCode, SetupExit cleanCode) {
    const bool legacy = g_report.options == nullptr || !g_report.options->anySwitch;
    // Without switches, recorded failures do not affect the result. With one, failures A and then
    // B return A, and a run without failures returns `cleanCode`.
    const int code = legacy ? legacyCode : g_report.failed ? g_report.firstFailure : cleanCode;
    if (Logging()) {
        StartLine();
        LogLineAppend(&g_report.line, "end: exit code ");
        LogLineAppendNumber(&g_report.line, code);
        WriteLine();
        CloseHandle(g_report.log);
        g_report.log = nullptr;
    }
    return code;
}
