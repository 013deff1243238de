// The setup's command line: the switches an IT department scripts a roll-out
// with. Read from the UTF-16 command line of the process (program name
// first, as the system hands it over), so a log path may hold any character.
//
//   /quiet              no window at all; running so accepts the licence
//   /passive            the progress windows only; accepts the licence
//   /log FILE           append a plain-text log to FILE (also /log=FILE)
//   /devicewait SECONDS how long to wait for the device (also =SECONDS)
//   /lang ID            the language of the setup's texts, a Windows language
//                       id in decimal (1031) or hexadecimal (0x0407)
//   /? or /help         the usage
//
// Names are matched without regard to case; '-' may stand for '/'. No
// platform call is made here.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cmdline {
// The longest log path kept, in UTF-16 units with its NUL: the longest path
// the wide-character file calls take.
constexpr size_t kLogPathCapacity = 32768;
// The longest switch named in a complaint, NUL included; a longer one is cut.
constexpr size_t kSwitchTextCapacity = 64;
// The device wait without /devicewait, as a run without switches waits.
constexpr uint32_t kDefaultDeviceWaitSeconds = 10;
// A wait above this is refused as a bad value: a day would be a typo.
constexpr uint32_t kMaxDeviceWaitSeconds = 3600;
}  // namespace cmdline

enum SetupUi {
    SetupUiFull = 0,  // the welcome dialog, message boxes and progress windows
    SetupUiPassive,   // progress windows only
    SetupUiNone,      // nothing on the screen
};

enum CommandLineError {
    CommandLineOk = 0,
    CommandLineUnknownSwitch,    // a switch not in the list, or a word that is no switch
    CommandLineMissingValue,     // /log or /devicewait at the end, or with an empty value
    CommandLineBadValue,         // /devicewait with no whole number of seconds up to the maximum,
                                 // /lang with no language id from 1 to 0xFFFF
    CommandLineUnexpectedValue,  // a value given to a switch that takes none (/quiet=1)
};

struct SetupOptions {
    SetupUi ui;
    bool help;
    bool anySwitch;  // false: a run as it was before switches, with its old exit codes
    bool hasLog;
    char16_t logPath[cmdline::kLogPathCapacity];
    uint32_t deviceWaitSeconds;
    uint16_t languageId;  // 0: the user's own language decides
    // The first fault found; the switches before and after it still count, so
    // that /quiet keeps a bad command line off the screen and /log records it.
    CommandLineError error;
    char16_t errorSwitch[cmdline::kSwitchTextCapacity];  // the word at fault, as typed
};

// Reads `commandLine` (NUL-terminated; may be null) into `options`. The first
// word is the program's name and is skipped: quoted, it runs to the next
// quote; otherwise to the first blank. The other words follow the usual
// Windows rules: blanks part words outside double quotes, 2n backslashes
// before a quote give n and the quote opens or closes, 2n+1 give n and a
// literal quote, other backslashes stand for themselves.
void ParseSetupCommandLine(const char16_t* commandLine, SetupOptions* options);

// The usage text, ASCII: the switches, that /quiet and /passive accept the
// licence, and the exit codes of exit_codes.h. Written into `out`; false (and
// `out` empty) when it does not fit.
bool BuildUsageText(char* out, size_t capacity);

// The message about a bad command line: what is wrong, the switch as typed
// (`switchText`, already in the caller's 8-bit code page), a blank line and
// the usage. False (and `out` empty) when it does not fit.
bool BuildCommandLineComplaint(char* out, size_t capacity, CommandLineError error, const char* switchText);
