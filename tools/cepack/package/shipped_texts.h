// The translations of the setup's texts that cepack carries (texts/*.ini,
// compiled in by make_shipped_texts.py), so that an installed cepack packs
// them from anywhere.
#pragma once

namespace cepack {

struct ShippedTextFile {
    const char* code;  // "de", "pt-BR": what [Build] Languages names
    const char* name;  // "texts/de.ini", for findings
    const char* text;  // the file, UTF-8
};

extern const ShippedTextFile kShippedTextFiles[];  // sorted by code
extern const unsigned kShippedTextFileCount;

}  // namespace cepack
