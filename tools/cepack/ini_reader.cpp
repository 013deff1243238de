// INI text read the way the Windows profile functions read it. Only what the
// setup and the application manager rely on is modelled: sections, keys,
// values, comments.
#include "ini_reader.h"

#include <cstring>

namespace {

// CR is among the blanks because WalkIni splits at LF only; trimming is what removes the CR of a
// CR LF line end.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Text made only of blanks gives an empty string: `b` reaches `e` and the second loop does not
// run.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Folds only the letters A to Z, whatever the locale; bytes from 0x80 up must match exactly.
bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Calls `visit(section, key, value, isSectionLine)` for each meaningful line
// until it returns true.
template <typename Visit>
void WalkIni(const std::string& text, Visit visit) {
    // Lines before the first header are visited with an empty section name.
    std::string section;
    size_t pos = 0;
    // The last line needs no LF: `end` becomes the text's size and `pos` goes one past it, which
    // ends the loop. Text that ends in LF yields one more, empty line, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // The first ']' closes the name and the rest of the line is ignored, so "[Setup] x"
            // opens Setup. Without a ']' the whole rest of the line is the name.
            size_t close = line.find(']');
            section = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (visit(section, std::string(), std::string(), true)) return;
            continue;
        }
        // Only the first '=' separates, so "a=b=c" has the value "b=c". A line without one is a
        // key with an empty value.
        size_t eq = line.find('=');
        std::string key = Trim(eq == std::string::npos ? line : line.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
        if (visit(section, key, value, false)) return;
    }
}

}  // namespace

// Only header lines count, so an empty name does not match the lines before the first header. The
// walk stops at the first match.
bool IniHasSection(const std::string& text, const char* section) {
    bool found = false;
    WalkIni(text, [&](const std::string& s, const std::string&, const std::string&, bool header) {
        if (header && EqualNoCase(s, section)) found = true;
        return found;
    });
    return found;
}

bool IniFindValue(const std::string& text, const char* section, const char* key,
                  std::string* value) {
    bool found = false;
    WalkIni(text, [&](const std::string& s, const std::string& k, const std::string& v, bool header) {
        // The section name is compared for each line, so when a section appears twice, keys of its
        // later part are found too.
        if (header || !EqualNoCase(s, section) || !EqualNoCase(k, key)) return false;
        std::string result = v;
        // The size test keeps a lone quote as it is. Blanks inside the quotes survive, since
        // trimming was done before.
        if (result.size() >= 2 && (result[0] == '"' || result[0] == '\'') &&
            result.back() == result[0])
            result = result.substr(1, result.size() - 2);
        *value = result;
        found = true;
        return true;
    });
    return found;
}

std::string IniReadString(const std::string& text, const char* section, const char* key,
                          const std::string& fallback, uint32_t capacity) {
    std::string value;
    // The default goes through the same cut as a value from the text.
    if (!IniFindValue(text, section, key, &value)) value = fallback;
    // Tested before the subtraction below, where an unsigned capacity of 0 would wrap to a huge
    // limit. A capacity of 4 leaves "abc" of "abcdef".
    if (capacity == 0) return std::string();
    if (value.size() > capacity - 1) value.resize(capacity - 1);
    return value;
}

int32_t IniReadInt(const std::string& text, const char* section, const char* key,
                   int32_t fallback, bool* numeric) {
    std::string value;
    // Stays true when the key is missing, so that using the default is not reported as a bad
    // number.
    if (numeric) *numeric = true;
    if (!IniFindValue(text, section, key, &value)) return fallback;
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    // Unsigned arithmetic keeps the wrap well defined: 4294967295 comes back as -1.
    uint32_t n = 0;
    size_t digits = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, ++digits)
        n = n * 10u + uint32_t(value[i] - '0');  // wraps as the 32-bit platform call does
    // "12px" returns 12 and a lone "-" returns 0, both with `numeric` false.
    if (numeric) *numeric = digits > 0 && i == value.size();
    return int32_t(negative ? 0u - n : n);
}

std::vector<std::string> IniSplitList(const std::string& value) {
    std::vector<std::string> items;
    size_t pos = 0;
    // The bound includes the size so that the item after the last comma is looked at as well: "a,
    // ,b," gives "a" and "b".
    while (pos <= value.size()) {
        size_t comma = value.find(',', pos);
        if (comma == std::string::npos) comma = value.size();
        std::string item = Trim(value.substr(pos, comma - pos));
        if (!item.empty()) items.push_back(item);
        pos = comma + 1;
    }
    return items;
}
