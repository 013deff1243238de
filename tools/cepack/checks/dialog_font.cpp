// The support box's layout. See checks/dialog_font.h.
#include "checks/dialog_font.h"

#include "package/dialog_font_widths.h"
#include "package/text_widths.h"
#include "ui/resource.h"

namespace cepack {

// The box in pixels by the dialog font's base units, less the one-pixel
// border on each side.
int SupportBoxWidth() { return DialogUnitsToPixelsX(SUPPORT_BOX_WIDTH) - 2; }
int SupportBoxHeight() { return DialogUnitsToPixelsY(SUPPORT_BOX_HEIGHT) - 2; }

int DialogTextWidth(const std::string& text) { return TextPixelWidth(text, 1252); }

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
    const int height = fit.lines * kDialogFont.lineHeight;
    if (height > SupportBoxHeight()) fit.heightOverflow = height - SupportBoxHeight();
    return fit;
}

}  // namespace cepack
