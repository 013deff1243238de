// The welcome dialog's font, 8-point MS Sans Serif, as the dialog shows it
// under Wine (dialog_font_widths.cpp is generated from Wine's bitmap font
// files by make_dialog_font_widths.py): the pixel size of dialog units and
// the advance width of each character cepack's code pages can show. Used to
// tell a publisher that a text will not fit its control.
#pragma once
#include <cstdint>

namespace cepack {

struct DialogFontMetrics {
    int32_t pixelsPer400UnitsX;  // MapDialogRect of 400 x 800 dialog units
    int32_t pixelsPer800UnitsY;
    int32_t lineHeight;  // the font's height in pixels: one line of a static control
};

struct CharWidth {
    uint32_t codePoint;
    int32_t width;  // pixels
};

extern const DialogFontMetrics kDialogFont;
extern const CharWidth kDialogFontWidths[];  // sorted by code point
extern const unsigned kDialogFontWidthCount;

}  // namespace cepack
