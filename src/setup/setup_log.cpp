#include "setup/setup_log.h"

namespace {

// Room kept at the end of every line for the mark of a cut and CR LF.
constexpr size_t kTailRoom = sizeof("...\r\n");

size_t Room(const LogLine* line) { return setuplog::kLineCapacity - kTailRoom - line->used; }

// Appends `length` bytes that form whole characters, or marks the line cut.
void Put(LogLine* line, const char* bytes, size_t length) {
    if (line->cut) return;
    if (length > Room(line)) {
        line->cut = true;
        return;
    }
    for (size_t i = 0; i < length; ++i) line->text[line->used + i] = bytes[i];
    line->used += length;
}

// One character, as UTF-8, with the line rules for control characters.
// `lastWasBreak` folds a run of CR and LF into one blank.
void PutCodePoint(LogLine* line, uint32_t c, bool* lastWasBreak) {
    if (c == '\r' || c == '\n') {
        if (!*lastWasBreak) Put(line, " ", 1);
        *lastWasBreak = true;
        return;
    }
    *lastWasBreak = false;
    if (c < 0x20 || c == 0x7F) c = '?';
    char bytes[4];
    size_t n;
    if (c < 0x80) {
        bytes[0] = char(c);
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = char(0xC0 | (c >> 6));
        bytes[1] = char(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = char(0xE0 | (c >> 12));
        bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = char(0x80 | (c & 0x3F));
        n = 3;
    } else {
        bytes[0] = char(0xF0 | (c >> 18));
        bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = char(0x80 | (c & 0x3F));
        n = 4;
    }
    Put(line, bytes, n);
}

}  // namespace

void LogLineStart(LogLine* line, const LogTime& t) {
    line->used = 0;
    line->cut = false;
    // Fixed width: every field is held to its digits, so 24 bytes.
    const unsigned fields[] = {t.year % 10000u, t.month % 100u,  t.day % 100u,         t.hour % 100u,
                               t.minute % 100u, t.second % 100u, t.millisecond % 1000u};
    const unsigned widths[] = {4, 2, 2, 2, 2, 2, 3};
    const char after[] = {'-', '-', ' ', ':', ':', '.', ' '};
    for (int f = 0; f < 7; ++f) {
        char digits[4];
        unsigned value = fields[f];
        for (unsigned i = widths[f]; i-- > 0;) {
            digits[i] = char('0' + value % 10);
            value /= 10;
        }
        Put(line, digits, widths[f]);
        Put(line, &after[f], 1);
    }
}

void LogLineAppend(LogLine* line, const char* text) {
    bool lastWasBreak = false;
    for (; text && *text; ++text) PutCodePoint(line, static_cast<unsigned char>(*text) & 0x7F, &lastWasBreak);
}

void LogLineAppendWide(LogLine* line, const char16_t* text) {
    bool lastWasBreak = false;
    for (; text && *text; ++text) {
        uint32_t c = *text;
        if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[1]) - 0xDC00);
            ++text;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        PutCodePoint(line, c, &lastWasBreak);
    }
}

void LogLineAppendNumber(LogLine* line, int64_t value) {
    char digits[21];
    size_t n = 0;
    // Through the unsigned value, so that the lowest number has its digits too.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    do {
        digits[sizeof(digits) - 1 - n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0) Put(line, "-", 1);
    Put(line, digits + sizeof(digits) - n, n);
}

size_t LogLineFinish(LogLine* line) {
    // The tail room is always free, so these never fail.
    if (line->cut) {
        for (int i = 0; i < 3; ++i) line->text[line->used++] = '.';
    }
    line->text[line->used++] = '\r';
    line->text[line->used++] = '\n';
    return line->used;
}
