// What fits in the support box of the welcome dialog: its text measured in
// the dialog's font (package/dialog_font_widths.h) and laid out as the
// box's centred static control lays it out, line by line, breaking at
// blanks.
#pragma once
#include <cstdint>
#include <string>

namespace cepack {

// The support box (SUPPORT_BOX_WIDTH x SUPPORT_BOX_HEIGHT dialog units, with
// a border) in pixels of its text area, by the font's dialog base units as
// the platform computes them (the average width of the 52 letters, rounded
// up from half; the line height): 111 x 71, five lines of 13. A word wider
// than that is cut at both sides; a line takes another word while it and
// the blank after it stay narrower than the box (so "User technical
// support:", 108 pixels, is broken after "technical", as the dialog shows
// it under Wine).
int SupportBoxWidth();
int SupportBoxHeight();

// `text` (code page 1252) in pixels on one line.
int DialogTextWidth(const std::string& text);

struct SupportBoxFit {
    std::string widestWord;  // the widest word that does not fit a line ("" when all fit)
    int widthOverflow = 0;   // its pixels past the box's width
    int lines = 0;           // the lines the text takes
    int heightOverflow = 0;  // their pixels past the box's height
};

// How the support text (lines separated by LF) fits the box.
SupportBoxFit FitSupportBox(const std::string& text);

}  // namespace cepack
