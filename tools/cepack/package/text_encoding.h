// The encodings of the text files a publisher hands to cepack, and their
// conversion to the Windows ANSI code page the setup and the device read.
//
// The setup reads Setup.ini with the ANSI profile calls and converts file
// names with the system's ANSI code page, so every text that lands in the
// payload must be 8-bit text in the package's code page. Publishers write
// UTF-8 (with or without a byte order mark) or, from some Windows editors,
// UTF-16; these functions tell which and convert. The code page tables are
// the tool's own (package/code_page_tables.cpp), so the Linux and the Windows build
// give the same bytes whatever the host's locale.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cepack {

enum class TextEncoding {
    Ascii,    // only bytes below 0x80: the same in every code page
    Utf8,     // valid UTF-8 holding non-ASCII characters, no byte order mark
    Utf8Bom,  // starts with EF BB BF
    Utf16Le,  // starts with FF FE, or NUL in every odd byte of a text without one
    Utf16Be,  // starts with FE FF, or NUL in every even byte of a text without one
    Ansi,     // 8-bit text that is not UTF-8: taken as already in the code page
};

TextEncoding DetectTextEncoding(const std::vector<uint8_t>& bytes);

// "ASCII", "UTF-8", "UTF-8 with a byte order mark", "UTF-16 LE", ...
const char* TextEncodingName(TextEncoding encoding);

// The first character a conversion refused. `codePoint` is kMalformedText
// when the bytes are not valid UTF-8 (or UTF-16) at that line.
struct CodePageError {
    uint32_t line;  // 1-based
    uint32_t codePoint;
};
constexpr uint32_t kMalformedText = 0xFFFFFFFFu;

// 874 and 1250 to 1258: the single-byte Windows code pages.
bool IsSupportedCodePage(uint32_t codePage);

// UTF-8 (a leading byte order mark is dropped) to `codePage`. ASCII passes
// unchanged. Returns false, with `*error` set and `*out` unspecified, at the
// first character the code page cannot show or the first malformed
// sequence; also false (line 0) for an unsupported code page.
bool ConvertUtf8ToCodePage(const std::string& utf8, uint32_t codePage, std::string* out,
                           CodePageError* error);

// UTF-16 (either byte order, a leading byte order mark dropped) to UTF-8.
// False at the first unpaired surrogate or an odd length, with `*error` set.
bool ConvertUtf16ToUtf8(const std::vector<uint8_t>& bytes, bool bigEndian, std::string* out,
                        CodePageError* error);

// Whatever DetectTextEncoding finds, to `codePage`: ASCII and ANSI text as it
// is, UTF-8 and UTF-16 converted. `*encoding` (may be null) gets what was found.
bool ConvertTextToCodePage(const std::vector<uint8_t>& bytes, uint32_t codePage, std::string* out,
                           CodePageError* error, TextEncoding* encoding);

// "U+00F6 'ö'" (the character itself in UTF-8, left out for controls), for
// messages; "a malformed byte sequence" for kMalformedText.
std::string DescribeCodePoint(uint32_t codePoint);

}  // namespace cepack
