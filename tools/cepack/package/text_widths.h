// How wide a text is in the welcome dialog's font, and how the dialog's
// controls measure in pixels, from the width table measured under Wine
// (package/dialog_font_widths.h). The checks of a package's texts use them to
// warn of a text its control would cut or wrap.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cepack {

// Dialog units of the welcome dialog's font to pixels, as MapDialogRect
// rounds them.
int32_t DialogUnitsToPixelsX(int32_t units);
int32_t DialogUnitsToPixelsY(int32_t units);

// One line's width in pixels: the sum of its characters' widths, each
// byte read in `codePage` (0 or an unknown code page: ASCII only). A
// character the table lacks counts as wide as 'W', so that it is not
// underestimated.
int32_t TextPixelWidth(const std::string& text, uint32_t codePage);

// The lines a centred static control of `width` pixels shows `text` in:
// broken at each LF, then at blanks where a line is wider than the control
// (a word wider than the control alone is broken inside it).
std::vector<std::string> WrapToWidth(const std::string& text, uint32_t codePage, int32_t width);

}  // namespace cepack
