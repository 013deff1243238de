// The support box's layout. See checks/dialog_font.h.
#include "checks/dialog_font.h"

namespace cepack {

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
            if (wordWidth > kSupportBoxWidth && wordWidth - kSupportBoxWidth > fit.widthOverflow) {
                fit.widthOverflow = wordWidth - kSupportBoxWidth;
                fit.widestWord = word;
            }
            std::string longer = line.empty() ? word : line + " " + word;
            if (line.empty() || DialogTextWidth(longer + " ") < kSupportBoxWidth) {
                line = longer;
            } else {
                ++fit.lines;
                line = word;
            }
        }
        start = end + 1;
    }
    const int height = fit.lines * kDialogFontHeight;
    if (height > kSupportBoxHeight) fit.heightOverflow = height - kSupportBoxHeight;
    return fit;
}

}  // namespace cepack
