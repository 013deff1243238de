// INI text read the way the Windows profile functions read it (see the
// header for the rules and how they were established).
#include "package/ini_reader.h"

#include <cstring>

namespace {

// 0x1A, the old DOS end-of-file character, counts as blank, so one left at the end of a file does
// not become a key.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1A;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Changes only A to Z, whatever the locale; bytes from 0x80 up are compared as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// 99 is above every base in use, so any other character ends the digit loop of IniParseInt.
// Letters beyond the base do the same: 'g' is 16.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

}  // namespace

IniDocument IniParse(const std::string& text) {
    IniDocument doc;
    // A section without a header takes the lines before the first one, so `sections.back()` is
    // valid from the start. IniFindSection passes over it, even for an empty name.
    doc.sections.push_back(IniSection{std::string(), false, 0, {}});
    size_t pos = 0;
    uint32_t number = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        std::string line = Trim(text.substr(pos, end - pos));
        // Counts every line, blank ones and comments included, so the numbers match an editor's
        // and start at 1.
        ++number;
        pos = end;
        // CR, LF and CR LF each end one line; testing CR before LF is what makes the pair count
        // once.
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;  // LF, or the LF of CR LF
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // The last ']' closes the name, so "[a]b]" is the section "a]b". Text after it is
            // dropped.
            size_t close = line.rfind(']');
            if (close != std::string::npos) {
                doc.sections.push_back(IniSection{Trim(line.substr(1, close - 1)), true, number, {}});
                continue;
            }
            // A header that is never closed is noted and then falls through as an ordinary entry:
            // "[Build" becomes a key without a value, and the keys after it stay in the section
            // before.
            doc.unclosedHeaders.push_back(number);
        }
        size_t eq = line.find('=');
        IniEntry entry;
        entry.key = Trim(eq == std::string::npos ? line : line.substr(0, eq));
        // Keeps "Key" apart from "Key=": both have an empty value, but IniFindValue treats the
        // first as missing.
        entry.hasValue = eq != std::string::npos;
        entry.value = entry.hasValue ? Trim(line.substr(eq + 1)) : std::string();
        entry.line = number;
        doc.sections.back().entries.push_back(entry);
    }
    return doc;
}

bool IniNamesEqual(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The first section of that name wins, and a key that stands only in a later one of the same name
// is not found through it. The pointer leads into `doc`, so it is valid only while `doc` lives
// unchanged.
const IniSection* IniFindSection(const IniDocument& doc, const char* name) {
    for (const IniSection& s : doc.sections)
        if (s.hasHeader && IniNamesEqual(s.name, name)) return &s;
    return nullptr;
}

const IniEntry* IniFindEntry(const IniSection& section, const char* key) {
    for (const IniEntry& e : section.entries)
        if (IniNamesEqual(e.key, key)) return &e;
    return nullptr;
}

// The parsed entry keeps its quotes and they are removed only here, so code that uses
// `entry.value` directly sees them.
std::string IniValueAsRead(const IniEntry& entry) {
    const std::string& v = entry.value;
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

// 0 stands for a missing section or key, which no real line can have.
uint32_t IniLineOf(const IniDocument& doc, const char* section, const char* key) {
    const IniSection* s = IniFindSection(doc, section);
    const IniEntry* e = s ? IniFindEntry(*s, key) : nullptr;
    return e ? e->line : 0;
}

// False only for an empty value, and `result` is then untouched. Text without digits, such as
// "abc", succeeds with 0 and `plain` false.
bool IniParseInt(const std::string& value, int32_t* result, bool* plain) {
    if (plain) *plain = true;
    if (value.empty()) return false;
    size_t i = 0;
    while (i < value.size() && (unsigned char)value[i] <= ' ') ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    uint32_t base = 10;
    // A lower-case prefix after the sign picks the base: "0x1F" is 31, "0o17" is 15 and "0b101" is
    // 5. A leading zero alone keeps base 10, so "010" is 10.
    if (i + 1 < value.size() && value[i] == '0') {
        char p = value[i + 1];
        base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
        if (base != 10) i += 2;
    }
    uint32_t n = 0;
    size_t digits = 0;
    for (; i < value.size() && DigitValue(value[i]) < int(base); ++i, ++digits)
        n = n * base + uint32_t(DigitValue(value[i]));  // wraps as the 32-bit platform call does
    *result = int32_t(negative ? 0u - n : n);
    // `plain` demands decimal digits up to the very end: "0x1F" and "12 px" are read but are not
    // plain, while "-5" is.
    if (plain) *plain = base == 10 && digits > 0 && i == value.size();
    return true;
}

// This and the readers below parse the whole text on each call; for several lookups, parse once
// and use IniFindSection and IniFindEntry.
bool IniHasSection(const std::string& text, const char* section) {
    return IniFindSection(IniParse(text), section) != nullptr;
}

bool IniFindValue(const std::string& text, const char* section, const char* key, std::string* value) {
    IniDocument doc = IniParse(text);
    const IniSection* s = IniFindSection(doc, section);
    const IniEntry* e = s ? IniFindEntry(*s, key) : nullptr;
    // Only the first entry of that name is considered: if it has no '=', the key counts as missing
    // even when a later line gives it a value.
    if (!e || !e->hasValue) return false;
    *value = IniValueAsRead(*e);
    return true;
}

std::string IniReadString(const std::string& text, const char* section, const char* key,
                          const std::string& fallback, uint32_t capacity) {
    std::string value;
    if (!IniFindValue(text, section, key, &value)) value = fallback;
    // Has to come before the subtraction, which would wrap for an unsigned 0. The cut below
    // applies to the default as well.
    if (capacity == 0) return std::string();
    if (value.size() > capacity - 1) value.resize(capacity - 1);
    return value;
}

int32_t IniReadInt(const std::string& text, const char* section, const char* key, int32_t fallback,
                   bool* plain) {
    std::string value;
    if (plain) *plain = true;
    int32_t result = fallback;
    // A missing key and an empty value both give the default and leave `plain` true. A value
    // without digits gives 0 instead, with `plain` false.
    if (!IniFindValue(text, section, key, &value) || !IniParseInt(value, &result, plain)) return fallback;
    return result;
}

std::vector<std::string> IniSplitList(const std::string& value) {
    std::vector<std::string> items;
    size_t pos = 0;
    // An empty value still makes one pass, whose empty item is dropped, so the result is an empty
    // list.
    while (pos <= value.size()) {
        size_t comma = value.find(',', pos);
        if (comma == std::string::npos) comma = value.size();
        std::string item = Trim(value.substr(pos, comma - pos));
        if (!item.empty()) items.push_back(item);
        pos = comma + 1;
    }
    return items;
}
