// The language the person who runs the setup asks for on its command line:
// `/lang ID`, ID a Windows language id in decimal (1031) or hexadecimal
// (0x0407), the switch's name in any case, `-lang` as well. The switch
// table of the setup's other switches will take it over; until then this
// is the only thing the setup reads from its command line.
#pragma once
#include <cstdint>

// The id given with /lang, or 0 when there is none, it is not a number, or it
// is 0 or above 0xFFFF. Any other text of the command line is ignored.
uint16_t ForcedLanguageFromCommandLine(const char* commandLine);
