// The support box's layout. See checks/dialog_font.h.
#include "checks/dialog_font.h"

#include "ui/resource.h"

namespace cepack {

namespace {

// The dialog's base units: the average width of "A" to "Z" and "a" to "z",
// rounded, and the font's height.
int BaseUnitX() {
    int letters = 0;
    for (char c = 'A'; c <= 'Z'; ++c) letters += kDialogFontWidths[c - 0x20] + kDialogFontWidths[c + 32 - 0x20];
    return (letters / 26 + 1) / 2;
}

// `units` dialog units in pixels, rounded as the platform's MulDiv rounds,
// less the one-pixel border on each side.
int InsideBorder(int units, int base, int perBase) { return (units * base + perBase / 2) / perBase - 2; }

}  // namespace

int SupportBoxWidth() { return InsideBorder(SUPPORT_BOX_WIDTH, BaseUnitX(), 4); }
int SupportBoxHeight() { return InsideBorder(SUPPORT_BOX_HEIGHT, kDialogFontHeight, 8); }

int DialogTextWidth(const std::string& text) {
    int width = 0;
    for (unsigned char c : text) width += c >= 0x20 ? kDialogFontWidths[c - 0x20] : 6;
    return width;
}

SupportBoxFit FitSupportBox(const std::string& text) {
    SupportBoxFit fit;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string paragraph = text.substr(start, end - start);
        // Words go on the line while they fit; a word wider than the box
        // takes a line of its own and is cut at both sides.
        std::string line;
        size_t at = 0;
        ++fit.lines;
        while (at <= paragraph.size()) {
            size_t blank = paragraph.find(' ', at);
            if (blank == std::string::npos) blank = paragraph.size();
            const std::string word = paragraph.substr(at, blank - at);
            at = blank + 1;
            const int wordWidth = DialogTextWidth(word);
            if (wordWidth > SupportBoxWidth() && wordWidth - SupportBoxWidth() > fit.widthOverflow) {
                fit.widthOverflow = wordWidth - SupportBoxWidth();
                fit.widestWord = word;
            }
            std::string longer = line.empty() ? word : line + " " + word;
            if (line.empty() || DialogTextWidth(longer + " ") < SupportBoxWidth()) {
                line = longer;
            } else {
                ++fit.lines;
                line = word;
            }
        }
        start = end + 1;
    }
    const int height = fit.lines * kDialogFontHeight;
    if (height > SupportBoxHeight()) fit.heightOverflow = height - SupportBoxHeight();
    return fit;
}

}  // namespace cepack
