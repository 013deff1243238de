// Encoding detection and conversion to a single-byte Windows code page.
#include "package/text_encoding.h"

#include "package/code_page_tables.h"
#include "common/byte_order.h"

namespace cepack {

namespace {

// Scans the compiled-in tables and returns null when none is for `codePage`. IsSupportedCodePage
// and ConvertUtf8ToCodePage both rest on this lookup, so adding a table makes its page supported
// in both. The pointer leads into static data; nobody frees it.
const CodePageTable* FindTable(uint32_t codePage) {
    for (uint32_t i = 0; i < kCodePageTableCount; ++i)
        if (kCodePageTables[i].codePage == codePage) return &kCodePageTables[i];
    return nullptr;
}

// Decodes one UTF-8 sequence at `*pos`; kMalformedText for an overlong form,
// a surrogate, a value above U+10FFFF, or a cut or stray continuation byte.
uint32_t NextUtf8(const std::string& s, size_t* pos) {
    // Needs `*pos` < s.size(). Each path below moves `*pos` on by at least one byte, even for
    // malformed input, so a caller's loop over the string ends.
    unsigned char lead = static_cast<unsigned char>(s[*pos]);
    size_t more;
    // `min` is the smallest value that needs a sequence of this length. C0 80 decodes to 0, which
    // is below 0x80, and so is refused as overlong at the end.
    uint32_t cp, min;
    if (lead < 0x80) {
        ++*pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        more = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        // Leads F5 to F7 get in here too. F5 gives at least 5 << 18 = 0x140000, which the 0x10FFFF
        // limit below turns away.
        more = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        ++*pos;
        return kMalformedText;
    }
    // Cannot wrap, as `*pos` is inside the string. With E2 82 at the very end, `more` is 2 but
    // only 1 byte follows the lead.
    if (more > s.size() - *pos - 1) {
        *pos = s.size();
        return kMalformedText;
    }
    for (size_t i = 1; i <= more; ++i) {
        unsigned char c = static_cast<unsigned char>(s[*pos + i]);
        // Stops on the byte that broke the sequence, not behind it, so that the next call reads
        // that byte as a lead of its own.
        if ((c & 0xC0) != 0x80) {
            *pos += i;
            return kMalformedText;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    *pos += more + 1;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kMalformedText;
    return cp;
}

// Stops at the first malformed sequence. `*hasNonAscii` then covers just the part read so far;
// DetectTextEncoding looks at it on success alone.
bool IsValidUtf8(const std::vector<uint8_t>& bytes, bool* hasNonAscii) {
    std::string s(bytes.begin(), bytes.end());
    *hasNonAscii = false;
    size_t pos = 0;
    while (pos < s.size()) {
        uint32_t cp = NextUtf8(s, &pos);
        if (cp == kMalformedText) return false;
        if (cp >= 0x80) *hasNonAscii = true;
    }
    return true;
}

// Does not check `cp`: callers must keep surrogates and values above U+10FFFF away. U+00F6 becomes
// C3 B6: 0xC0 | 3, then 0x80 | 0x36.
void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

TextEncoding DetectTextEncoding(const std::vector<uint8_t>& bytes) {
    size_t n = bytes.size();
    // A mark decides at once, whatever follows it. Malformed bytes behind EF BB BF still give
    // Utf8Bom, and the conversion reports them later.
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return TextEncoding::Utf8Bom;
    if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return TextEncoding::Utf16Le;
    if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return TextEncoding::Utf16Be;
    // UTF-16 without a mark: 8-bit INI text holds no NUL at all, while
    // UTF-16 of Latin text has one in every other byte.
    if (n >= 2 && n % 2 == 0) {
        size_t evenNul = 0, oddNul = 0;
        for (size_t i = 0; i < n; ++i)
            if (bytes[i] == 0) ++(i % 2 ? oddNul : evenNul);
        // `half` is the number of 16-bit units. One side must hold no NUL and the other a NUL in
        // more than half of the units: 41 00 3D 00 31 00 0A 00 has 4 units, 4 odd NULs and no even
        // one, so it is UTF-16 LE.
        size_t half = n / 2;
        if (evenNul == 0 && oddNul * 2 > half) return TextEncoding::Utf16Le;
        if (oddNul == 0 && evenNul * 2 > half) return TextEncoding::Utf16Be;
    }
    bool nonAscii = false;
    // An empty file gets here with nothing to refuse and counts as ASCII.
    if (IsValidUtf8(bytes, &nonAscii)) return nonAscii ? TextEncoding::Utf8 : TextEncoding::Ascii;
    return TextEncoding::Ansi;
}

const char* TextEncodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Ascii:
            return "ASCII";
        case TextEncoding::Utf8:
            return "UTF-8";
        case TextEncoding::Utf8Bom:
            return "UTF-8 with a byte order mark";
        case TextEncoding::Utf16Le:
            return "UTF-16 LE";
        case TextEncoding::Utf16Be:
            return "UTF-16 BE";
        case TextEncoding::Ansi:
            return "8-bit text";
    }
    return "text";
}

bool IsSupportedCodePage(uint32_t codePage) { return FindTable(codePage) != nullptr; }

bool ConvertUtf8ToCodePage(const std::string& utf8, uint32_t codePage, std::string* out,
                           CodePageError* error) {
    const CodePageTable* table = FindTable(codePage);
    if (!table) {
        *error = CodePageError{0, 0};
        return false;
    }
    out->clear();
    out->reserve(utf8.size());
    size_t pos = 0;
    // Only a mark at the very start is skipped; a later U+FEFF goes through the table like any
    // other character. A text shorter than three bytes just compares unequal.
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    uint32_t line = 1;
    while (pos < utf8.size()) {
        uint32_t cp = NextUtf8(utf8, &pos);
        if (cp < 0x80) {
            // Counts LF alone, so a CR LF pair is one line break and a lone CR is none.
            if (cp == '\n') ++line;
            out->push_back(char(cp));
            continue;
        }
        // Entry i of `high` is the character of byte 0x80 + i, so in code page 1252 the euro sign,
        // entry 0, becomes 0x80. `byte` stays -1 for a malformed sequence as well as for a missing
        // character, and `cp` tells the two apart in `*error`.
        int byte = -1;
        if (cp != kMalformedText)
            for (int i = 0; i < 128 && byte < 0; ++i)
                if (table->high[i] == cp) byte = 0x80 + i;
        if (byte < 0) {
            *error = CodePageError{line, cp};
            return false;
        }
        out->push_back(char(byte));
    }
    return true;
}

bool ConvertUtf16ToUtf8(const std::vector<uint8_t>& bytes, bool bigEndian, std::string* out,
                        CodePageError* error) {
    out->clear();
    uint32_t line = 1;
    if (bytes.size() % 2) {
        *error = CodePageError{line, kMalformedText};
        return false;
    }
    auto unit = [&](size_t i) -> uint32_t {
        return bigEndian ? uint32_t(bytes[i] << 8 | bytes[i + 1]) : ReadLe16(&bytes[i]);
    };
    size_t i = 0;
    // The mark is read in the byte order the caller gave. One of the other order reads as 0xFFFE
    // and is not dropped.
    if (bytes.size() >= 2 && unit(0) == 0xFEFF) i = 2;
    for (; i < bytes.size(); i += 2) {
        uint32_t cp = unit(i);
        // A high surrogate counts only with a low one right behind it: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. Any other surrogate, a high one at the end included,
        // falls into the error branch.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 2 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            // Steps over the low surrogate; the loop's own step passes the high one.
            i += 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            *error = CodePageError{line, kMalformedText};
            return false;
        }
        if (cp == '\n') ++line;
        AppendUtf8(out, cp);
    }
    return true;
}

bool ConvertTextToCodePage(const std::vector<uint8_t>& bytes, uint32_t codePage, std::string* out,
                           CodePageError* error, TextEncoding* encoding) {
    TextEncoding found = DetectTextEncoding(bytes);
    // Set before the code page is checked, so that the caller learns the encoding even when the
    // conversion fails.
    if (encoding) *encoding = found;
    if (!IsSupportedCodePage(codePage)) {
        *error = CodePageError{0, 0};
        return false;
    }
    switch (found) {
        case TextEncoding::Ascii:
        case TextEncoding::Ansi:
            // No byte is looked up in the code page's table here, so 8-bit text passes even where
            // the page leaves a byte undefined.
            out->assign(bytes.begin(), bytes.end());
            return true;
        case TextEncoding::Utf8:
        case TextEncoding::Utf8Bom:
            return ConvertUtf8ToCodePage(std::string(bytes.begin(), bytes.end()), codePage, out, error);
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be: {
            // Goes by way of UTF-8 so that the table lookup exists once. Both steps count lines by
            // LF, so `error->line` means the same line of the file whichever step fails.
            std::string utf8;
            if (!ConvertUtf16ToUtf8(bytes, found == TextEncoding::Utf16Be, &utf8, error)) return false;
            return ConvertUtf8ToCodePage(utf8, codePage, out, error);
        }
    }
    return false;
}

std::string DescribeCodePoint(uint32_t codePoint) {
    if (codePoint == kMalformedText) return "a malformed byte sequence";
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "U+";
    // At least four digits, more only when needed: 0xF6 prints as U+00F6, 0x1F600 with five
    // digits.
    int digits = codePoint > 0xFFFF ? (codePoint > 0xFFFFF ? 6 : 5) : 4;
    for (int i = digits - 1; i >= 0; --i) text.push_back(kHex[(codePoint >> (4 * i)) & 0xF]);
    // Starting at 0xA0 leaves out both control ranges, and with them plain ASCII, which shows as
    // its number alone. The other tests keep AppendUtf8 to values it can encode.
    if (codePoint >= 0xA0 && !(codePoint >= 0xD800 && codePoint <= 0xDFFF) && codePoint <= 0x10FFFF) {
        text += " '";
        AppendUtf8(&text, codePoint);
        text += "'";
    }
    return text;
}

}  // namespace cepack
