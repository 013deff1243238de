// Text widths in the dialog font; see text_widths.h.
#include "package/text_widths.h"

#include "package/code_page_tables.h"
#include "package/dialog_font_widths.h"

namespace cepack {

namespace {

// Binary search for the first entry not below `codePoint`; kDialogFontWidths must be sorted by
// code point.
int32_t WidthOf(uint32_t codePoint) {
    unsigned lo = 0, hi = kDialogFontWidthCount;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (kDialogFontWidths[mid].codePoint < codePoint)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < kDialogFontWidthCount && kDialogFontWidths[lo].codePoint == codePoint)
        return kDialogFontWidths[lo].width;
    // The fixed 10 for 'W' itself ends the recursion should the table lack that letter.
    return codePoint == 'W' ? 10 : WidthOf('W');
}

const uint16_t* HighHalf(uint32_t codePage) {
    for (uint32_t i = 0; i < kCodePageTableCount; ++i)
        if (kCodePageTables[i].codePage == codePage) return kCodePageTables[i].high;
    return nullptr;
}

}  // namespace

// Half the divisor is added to round to the nearest pixel: a product of 1000 gives 1200 / 400 = 3,
// where plain division would give 2. This holds for units of zero or more.
int32_t DialogUnitsToPixelsX(int32_t units) { return (units * kDialogFont.pixelsPer400UnitsX + 200) / 400; }

int32_t DialogUnitsToPixelsY(int32_t units) { return (units * kDialogFont.pixelsPer800UnitsY + 400) / 800; }

int32_t TextPixelWidth(const std::string& text, uint32_t codePage) {
    const uint16_t* high = HighHalf(codePage);
    int32_t width = 0;
    for (char c : text) {
        const uint8_t b = static_cast<uint8_t>(c);
        uint32_t codePoint = b;
        // Without a table, a high byte becomes 0xFFFF, to be measured by WidthOf's fallback unless
        // the width table lists that value.
        if (b >= 0x80) codePoint = high != nullptr ? high[b - 0x80] : 0xFFFF;
        width += WidthOf(codePoint);
    }
    return width;
}

std::vector<std::string> WrapToWidth(const std::string& text, uint32_t codePage, int32_t width) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        std::string rest = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Greedy, as the system breaks a static control's lines: as many
        // words as fit, then the next line.
        do {
            // An empty line has width 0 and is kept, so an empty text gives one line and "a\n"
            // gives two.
            if (TextPixelWidth(rest, codePage) <= width) {
                lines.push_back(rest);
                break;
            }
            size_t cut = rest.size();
            while (cut > 0 && TextPixelWidth(rest.substr(0, cut), codePage) > width) {
                // Searching from cut - 1 moves the cut left in each round. A blank at position 0
                // is no place to break, as it would give an empty line.
                size_t blank = rest.rfind(' ', cut - 1);
                cut = (blank == std::string::npos || blank == 0) ? 0 : blank;
            }
            if (cut == 0) {  // one word wider than the control: broken inside
                // Takes one byte even if it alone is too wide; otherwise `rest` would never shrink
                // and the loop would not end.
                cut = 1;
                while (cut < rest.size() && TextPixelWidth(rest.substr(0, cut + 1), codePage) <= width) ++cut;
                lines.push_back(rest.substr(0, cut));
                rest = rest.substr(cut);
            } else {
                lines.push_back(rest.substr(0, cut));
                // The blank at the break belongs to neither line. If it was the last character,
                // `rest` is now empty and no further line follows.
                rest = rest.substr(cut + 1);
            }
        } while (!rest.empty());
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace cepack
