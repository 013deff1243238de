// The lines of the setup's log: plain text in UTF-8, one line per step,
// each "YYYY-MM-DD HH:MM:SS.mmm " (local time) and then the step, ended by
// CR LF. A line is assembled here from ASCII labels, UTF-16 values and
// numbers; the Win32 side converts 8-bit texts to UTF-16 first and writes
// the line. No platform call is made here.
//
// Values are made fit for one line: a run of CR and LF becomes one blank,
// any other control character a '?', a lone surrogate U+FFFD. A line that
// does not fit its buffer is cut at a whole character and ends in "...".
#pragma once
#include <cstddef>
#include <cstdint>

namespace setuplog {
// The byte-order mark a new log file begins with, so that Windows' own
// tools read it as UTF-8 and not in the ANSI code page.
constexpr unsigned char kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};
// The longest line written, CR LF included.
constexpr size_t kLineCapacity = 4096;
}  // namespace setuplog

struct LogTime {
    uint16_t year, month, day, hour, minute, second, millisecond;
};

struct LogLine {
    char text[setuplog::kLineCapacity];
    size_t used;  // bytes of text, always room left for "...\r\n"
    bool cut;
};

// Starts a line with its time stamp.
void LogLineStart(LogLine* line, const LogTime& time);
// An ASCII text (a label, a fixed phrase); control characters are replaced
// as in values.
void LogLineAppend(LogLine* line, const char* text);
// A UTF-16 value, as UTF-8. Null appends nothing.
void LogLineAppendWide(LogLine* line, const char16_t* text);
// A decimal number; negative ones with their sign.
void LogLineAppendNumber(LogLine* line, int64_t value);
// Ends the line with CR LF ("...\r\n" when something was cut) and returns
// its length in bytes; line->text then holds the whole line.
size_t LogLineFinish(LogLine* line);
