// The /lang switch; see forced_language.h.
#include "setup/forced_language.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `p` starts the word "lang" followed by a blank or the end.
bool IsLangSwitch(const char* p) {
    const char word[] = "lang";
    // Stops at the first difference, a NUL included, so p[4] is read only after four matching
    // letters.
    for (int i = 0; i < 4; ++i)
        if (Lower(p[i]) != word[i]) return false;
    return p[4] == '\0' || Blank(p[4]);
}

int DigitValue(char c, int base) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (Lower(c) >= 'a' && Lower(c) <= 'f') ? Lower(c) - 'a' + 10 : 99;
    return v < base ? v : -1;
}

}  // namespace

// The first /lang decides: if its value is unusable the result is 0, and a later /lang is not
// looked at.
uint16_t ForcedLanguageFromCommandLine(const char* commandLine) {
    if (commandLine == nullptr) return 0;
    for (const char* p = commandLine; *p != '\0'; ++p) {
        const bool wordStart = p == commandLine || Blank(p[-1]);
        // The switch must start a word, so "a/lang" is passed over.
        if (!wordStart || (*p != '/' && *p != '-') || !IsLangSwitch(p + 1)) continue;
        const char* q = p + 5;
        while (Blank(*q)) ++q;
        int base = 10;
        if (q[0] == '0' && Lower(q[1]) == 'x') {
            base = 16;
            q += 2;
        }
        uint32_t value = 0;
        const char* digits = q;
        for (int d; (d = DigitValue(*q, base)) >= 0; ++q) {
            value = value * base + static_cast<uint32_t>(d);
            // Leaving at once keeps the next multiplication within 32 bits.
            if (value > 0xFFFF) return 0;
        }
        // Refuses a value without digits, such as a bare "0x", and one with something attached,
        // such as "1031x".
        if (q == digits || (*q != '\0' && !Blank(*q))) return 0;
        return static_cast<uint16_t>(value);
    }
    return 0;
}
