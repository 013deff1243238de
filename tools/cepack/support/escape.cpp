#include "support/escape.h"

#include <cstdint>
#include <cstring>

namespace cepack {

namespace {

// Length of the well-formed UTF-8 sequence at text[at] (2 to 4), or 0.
size_t Utf8SequenceAt(std::string_view text, size_t at, uint32_t* codePoint) {
    uint8_t lead = uint8_t(text[at]);
    size_t length;
    uint32_t value, least;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, value = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, value = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, value = lead & 0x07, least = 0x10000;
    else
        return 0;
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        uint8_t next = uint8_t(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        value = value << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
    *codePoint = value;
    return length;
}

void AppendEscape(std::string* out, uint8_t byte) {
    static const char kHex[] = "0123456789ABCDEF";
    *out += "\\x";
    *out += kHex[byte >> 4];
    *out += kHex[byte & 15];
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint8_t byte = uint8_t(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += char(byte);
            ++i;
            continue;
        }
        uint32_t codePoint = 0;
        size_t length = byte >= 0x80 ? Utf8SequenceAt(text, i, &codePoint) : 0;
        if (length == 0 || (codePoint >= 0x80 && codePoint <= 0x9F)) {
            // One escape per byte: a C1 control's two bytes each show.
            size_t n = length ? length : 1;
            for (size_t k = 0; k < n; ++k) AppendEscape(&out, uint8_t(text[i + k]));
            i += n;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string EscapedValue(std::string_view text) {
    std::string out;
    size_t start = 0;
    for (size_t slash = text.find('\\'); slash != std::string_view::npos; slash = text.find('\\', start)) {
        out += Printable(text.substr(start, slash - start)) + "\\x5C";
        start = slash + 1;
    }
    return out + Printable(text.substr(start));
}

std::string ShellWord(const std::string& arg) {
#ifdef _WIN32
    bool plain = !arg.empty() && arg.find_first_of(" \t&|<>^%()\",;=") == std::string::npos;
    // A path cannot hold '"', so one pair of quotes is always enough; a
    // trailing backslash would escape the closing quote for the program's
    // own argument parser, so it is doubled.
    if (plain) return arg;
    std::string quoted = "\"" + arg;
    if (!arg.empty() && arg.back() == '\\') quoted += '\\';
    return quoted + "\"";
#else
    bool plain = !arg.empty();
    for (char c : arg)
        if (c == '\0' || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           strchr("_-./+:,=@", c)))
            plain = false;
    if (plain) return arg;
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

}  // namespace cepack
