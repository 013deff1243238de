/*
 * Reads the setup's UTF-16 command line into a SetupOptions record and builds the texts that
 * explain the switches. ParseSetupCommandLine steps over the program's name, draws words one by
 * one from NextWord, finds each in kSwitches and stores what it asks for. A fault goes to
 * Complain, which keeps the first, and the parse goes on to the end of the line. The words share
 * the static buffer g_word, so only one parse may run at a time. BuildCommandLineComplaint sets
 * its message in front of the text of BuildUsageText.
 */
#include "setup/command_line.h"

#include "common/bounded_text.h"
#include "setup/exit_codes.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

// Walks the words after the program's name, one at a time.
struct WordReader {
    // Points into the caller's line, which must outlive the reader. After a word it rests on the
    // blank or NUL that ended it.
    const char16_t* at;
};

// Backslashes mean nothing here, unlike in NextWord: "C:\a\" ends at its second quote. A quote
// that is never closed takes the whole line and leaves no switches.
const char16_t* SkipProgramName(const char16_t* at) {
    if (*at == u'"') {
        ++at;
        while (*at && *at != u'"') ++at;
        // Without a closing quote `at` is on the NUL, and a step further would leave the string.
        if (*at) ++at;
    } else {
        while (*at && !IsBlank(*at)) ++at;
    }
    return at;
}

// The next word into `out` (capacity units, NUL included; a longer word is
// cut, and `*cut` says so). False at the end of the line.
bool NextWord(WordReader* reader, char16_t* out, size_t capacity, bool* cut) {
    const char16_t* at = reader->at;
    while (IsBlank(*at)) ++at;
    if (*at == 0) {
        reader->at = at;
        return false;
    }
    size_t used = 0;
    *cut = false;
    // One unit stays free for the NUL. What does not fit is dropped but still read, so the next
    // call starts at the next word and not inside this one.
    auto put = [&](char16_t c) {
        if (used + 1 < capacity)
            out[used++] = c;
        else
            *cut = true;
    };
    bool quoted = false;
    // Inside quotes a blank belongs to the word; an unclosed quote runs to the end of the line. A
    // bare "" gives an empty word and still returns true.
    while (*at && (quoted || !IsBlank(*at))) {
        if (*at == u'\\') {
            size_t slashes = 0;
            while (*at == u'\\') {
                ++slashes;
                ++at;
            }
            // Three backslashes and a quote: 3 / 2 puts one backslash, and the odd one makes the
            // quote literal. With two, one backslash is put and the quote stays unread, for the
            // next round to open or close with.
            if (*at == u'"') {
                for (size_t i = 0; i < slashes / 2; ++i) put(u'\\');
                if (slashes % 2) {
                    put(u'"');
                    ++at;
                }
            } else {
                for (size_t i = 0; i < slashes; ++i) put(u'\\');
            }
            continue;
        }
        // A quote does not end the word, so /log="C:\My Logs\a.txt" arrives as one word with the
        // quotes gone.
        if (*at == u'"') {
            quoted = !quoted;
            ++at;
            continue;
        }
        put(*at++);
    }
    out[used] = 0;
    reader->at = at;
    return true;
}

enum SwitchId {
    SwitchUnknown,
    SwitchQuiet,
    SwitchPassive,
    SwitchLog,
    SwitchDeviceWait,
    SwitchLang,
    SwitchHelp,
};

struct SwitchName {
    const char* name;  // lower case, without its prefix
    SwitchId id;
    bool takesValue;
};

// FindSwitch folds only the typed side, so a capital letter in a name here would never match.
// takesValue decides whether the parser may use up the following word.
constexpr SwitchName kSwitches[] = {
    {"quiet", SwitchQuiet, false}, {"passive", SwitchPassive, false},
    {"log", SwitchLog, true},      {"devicewait", SwitchDeviceWait, true},
    {"lang", SwitchLang, true},    {"?", SwitchHelp, false},
    {"help", SwitchHelp, false},
};

// The switch whose name runs from `name` for `length` units.
const SwitchName* FindSwitch(const char16_t* name, size_t length) {
    for (const SwitchName& s : kSwitches) {
        size_t i = 0;
        while (i < length && s.name[i] && FoldAscii(name[i]) == char16_t(s.name[i])) ++i;
        // Both names must end together: "lan" runs out before the g of "lang", and "language" goes
        // on after it. A lone '/' has length 0 and matches no row.
        if (i == length && s.name[i] == 0) return &s;
    }
    return nullptr;
}

// Cuts what does not fit. The capacity must be at least 1, since the NUL is written in any case.
void CopyWide(char16_t* out, size_t capacity, const char16_t* text) {
    size_t i = 0;
    for (; text[i] && i + 1 < capacity; ++i) out[i] = text[i];
    out[i] = 0;
}

// A whole number of seconds, no sign, at most the maximum.
bool ReadSeconds(const char16_t* text, uint32_t* seconds) {
    if (*text == 0) return false;
    uint32_t value = 0;
    for (; *text; ++text) {
        if (*text < u'0' || *text > u'9') return false;
        value = value * 10 + uint32_t(*text - u'0');
        // Tested after each digit, so the value before a multiplication is at most 3600 and cannot
        // overflow. On failure `*seconds` is untouched, which leaves the default wait in place.
        if (value > cmdline::kMaxDeviceWaitSeconds) return false;
    }
    *seconds = value;
    return true;
}

// A language id: decimal, or hexadecimal after 0x; from 1 to 0xFFFF.
bool ReadLanguageId(const char16_t* text, uint16_t* id) {
    uint32_t base = 10;
    // The second unit is looked at only after a '0', so an empty text is not read past its NUL. A
    // bare "0x" leaves no digits and is refused below.
    if (text[0] == u'0' && FoldAscii(text[1]) == u'x') {
        base = 16;
        text += 2;
    }
    if (*text == 0) return false;
    uint32_t value = 0;
    for (; *text; ++text) {
        const char16_t c = FoldAscii(*text);
        uint32_t digit = c >= u'0' && c <= u'9'   ? uint32_t(c - u'0')
                         : c >= u'a' && c <= u'f' ? uint32_t(c - u'a' + 10)
                                                  : 99;
        // The 99 of a character that is no digit fails for both bases; a letter a to f, 10 to 15,
        // fails only for decimal.
        if (digit >= base) return false;
        // For 0x0407 the value goes 0, 4, 64, 1031. The limit below keeps the next product well
        // inside 32 bits.
        value = value * base + digit;
        if (value > 0xFFFF) return false;
    }
    if (value == 0) return false;
    *id = uint16_t(value);
    return true;
}

// Later faults are dropped, so errorSwitch belongs to the same fault as error.
void Complain(SetupOptions* options, CommandLineError error, const char16_t* word) {
    if (options->error != CommandLineOk) return;
    options->error = error;
    CopyWide(options->errorSwitch, cmdline::kSwitchTextCapacity, word);
}

// Room for one word: a log path of the longest kind, its switch and quotes.
char16_t g_word[cmdline::kLogPathCapacity + 16];

}  // namespace

// When a switch with a value is repeated, the last usable value holds; an unusable one leaves the
// earlier value as it was.
void ParseSetupCommandLine(const char16_t* commandLine, SetupOptions* options) {
    *options = SetupOptions{};
    options->ui = SetupUiFull;
    options->deviceWaitSeconds = cmdline::kDefaultDeviceWaitSeconds;
    if (commandLine == nullptr) return;
    WordReader reader = {SkipProgramName(commandLine)};
    char16_t* word = g_word;
    const size_t wordCapacity = sizeof(g_word) / sizeof(g_word[0]);
    bool cut = false;
    while (NextWord(&reader, word, wordCapacity, &cut)) {
        // Set before the word is checked, so even a word that is no switch makes this a run with
        // switches.
        options->anySwitch = true;
        if (word[0] != u'/' && word[0] != u'-') {
            Complain(options, CommandLineUnknownSwitch, word);
            continue;
        }
        const char16_t* name = word + 1;
        size_t length = 0;
        while (name[length] && name[length] != u'=') ++length;
        // "/log=" gives a pointer to an empty text, not null. It is then reported as a missing
        // value instead of taking the next word.
        const char16_t* inlineValue = name[length] == u'=' ? name + length + 1 : nullptr;
        const SwitchName* found = FindSwitch(name, length);
        if (found == nullptr) {
            Complain(options, CommandLineUnknownSwitch, word);
            continue;
        }
        if (!found->takesValue) {
            if (inlineValue) {
                // Refused before it takes effect: /quiet=1 leaves the windows on.
                Complain(options, CommandLineUnexpectedValue, word);
                continue;
            }
            if (found->id == SwitchQuiet) options->ui = SetupUiNone;
            // The quieter of the two holds, whichever comes first.
            if (found->id == SwitchPassive && options->ui == SetupUiFull) options->ui = SetupUiPassive;
            if (found->id == SwitchHelp) options->help = true;
            continue;
        }

        // The value: after '=' in the same word, or the next word.
        static char16_t switchWord[cmdline::kSwitchTextCapacity];
        // Reading the value from the next word overwrites g_word, where the switch stands, so a
        // complaint needs this copy. `found` points into the table and stays good.
        CopyWide(switchWord, cmdline::kSwitchTextCapacity, word);
        const char16_t* value = inlineValue;
        // The next word is the value whatever it looks like: in "/log /quiet" the path is
        // "/quiet", and the setup does not become quiet.
        if (value == nullptr) {
            if (!NextWord(&reader, word, wordCapacity, &cut)) {
                Complain(options, CommandLineMissingValue, switchWord);
                continue;
            }
            value = word;
        }
        if (*value == 0) {
            Complain(options, CommandLineMissingValue, switchWord);
            continue;
        }
        // The last branch takes every remaining switch with a value as a number of seconds. A new
        // switch of that sort needs its own branch ahead of it.
        if (found->id == SwitchLog) {
            // A cut path would name some other file.
            size_t length = 0;
            while (value[length]) ++length;
            // Both tests are needed. g_word is 16 units larger than logPath, so a path slightly
            // too long can arrive uncut; `cut` tells of the word read last, which holds the value.
            if (cut || length >= cmdline::kLogPathCapacity) {
                Complain(options, CommandLineBadValue, switchWord);
                continue;
            }
            CopyWide(options->logPath, cmdline::kLogPathCapacity, value);
            options->hasLog = true;
        } else if (found->id == SwitchLang) {
            if (!ReadLanguageId(value, &options->languageId))
                Complain(options, CommandLineBadValue, switchWord);
        } else if (!ReadSeconds(value, &options->deviceWaitSeconds)) {
            Complain(options, CommandLineBadValue, switchWord);
        }
    }
}

bool BuildUsageText(char* out, size_t capacity) {
    BoundedText b = BoundedTextStart(out, capacity);
    BoundedTextAppend(&b,
                      "Usage: setup [/quiet | /passive] [/log FILE] [/devicewait SECONDS] [/lang ID]\n"
                      "\n"
                      "/quiet\tno window at all\n"
                      "/passive\tthe progress windows only\n"
                      "/log FILE\tappend a log of the run to FILE (UTF-8)\n"
                      "/devicewait SECONDS\thow long to wait for the device (default 10)\n"
                      "/lang ID\tthe language of the texts, as a language id (1031 or 0x0407)\n"
                      "/? or /help\tthis text\n"
                      "\n"
                      "Running the setup with /quiet or /passive accepts the licence "
                      "agreement on behalf of the user.\n"
                      "\n"
                      "Exit codes with any switch:\n");
    for (const SetupExitMeaning& row : kSetupExitMeanings) {
        // Every code of the table is a small positive number.
        char number[3] = {char('0' + row.code / 10), char('0' + row.code % 10), 0};
        // Code 10 prints as "10"; code 0 becomes "00" and the pointer skips the first digit.
        BoundedTextAppend(&b, row.code < 10 ? number + 1 : number);
        BoundedTextAppend(&b, "\t");
        BoundedTextAppend(&b, row.meaning);
        BoundedTextAppend(&b, "\n");
    }
    BoundedTextAppend(&b, "Without switches: 0 once the welcome dialog has closed, -1 without a device.");
    return BoundedTextFinish(&b);
}

bool BuildCommandLineComplaint(char* out, size_t capacity, CommandLineError error, const char* switchText) {
    BoundedText b = BoundedTextStart(out, capacity);
    switch (error) {
        case CommandLineOk:
            break;
        case CommandLineUnknownSwitch:
            BoundedTextAppend(&b, "Unknown switch: ");
            break;
        case CommandLineMissingValue:
            BoundedTextAppend(&b, "The switch needs a value: ");
            break;
        case CommandLineBadValue:
            BoundedTextAppend(&b, "The switch has a value that cannot be used: ");
            break;
        case CommandLineUnexpectedValue:
            BoundedTextAppend(&b, "The switch takes no value: ");
            break;
    }
    BoundedTextAppend(&b, switchText);
    BoundedTextAppend(&b, "\n\n");
    if (!BoundedTextFinish(&b)) return false;
    size_t used = b.used;
    // BuildUsageText gets only the room left after the message. If it fails, the message still
    // stands at the start of `out` and must be blanked, so that the caller finds no half text.
    if (!BuildUsageText(out + used, capacity - used)) {
        out[0] = 0;
        return false;
    }
    return true;
}
