// The setup's own texts as a package gives them: the shipped translations
// named by [Build] Languages in cepack.ini, and the publisher's own wording
// from Texts.ini. cepack build checks them and writes one resource per
// language into the setup (common/text_set_format.h); cepack verify reads
// them back.
//
// Texts.ini (UTF-8, or UTF-16 with a byte order mark), every section optional:
//   [Texts]       replaces texts of the package's first set: the first of
//                 Languages, or the setup's built-in English without them
//   [Texts.CODE]  replaces texts of the set CODE ("de", "pt-BR")
// Each line is KEY=TEXT, KEY a row of the texts table (common/setup_texts.h),
// TEXT with \n for a line break and \\ for a backslash; one pair of
// enclosing quotes is dropped, so "  x  " keeps its blanks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "checks/findings.h"
#include "common/setup_texts.h"

namespace cepack {

struct PackedTextSet {
    std::string code;  // "de"; "en-builtin" for the setup's own English
    uint16_t language = 0x0409;
    uint32_t codePage = 1252;
    // In the set's code page; a text not given is the built-in English.
    std::string texts[SetupTextKeyCount];
    bool given[SetupTextKeyCount] = {};
    // Where each text comes from, for findings: its file and line ("Texts.ini",
    // 4), or, read back from a setup, only a name for the set (file "").
    std::string where[SetupTextKeyCount];
    std::string whereFile[SetupTextKeyCount];
    uint32_t whereLine[SetupTextKeyCount] = {};
};

// The package values a check fills the templates with, as the user will
// see them.
struct TextSample {
    std::string appName;
    std::string appVersion;
    std::string notice;  // the publisher's notice, the welcome text's last line
    int32_t deviceKind = 1;
};

// The codes of the shipped sets, as Languages names them.
std::vector<std::string> ShippedLanguageCodes();

// The shipped set `code` (exact, case ignored), checked as a package's own
// texts are. False when cepack ships no such set.
bool ReadShippedTextSet(const std::string& code, PackedTextSet* set, std::vector<Finding>* findings);

// The sets the folder asks for, in order, with Texts.ini applied, and every
// mistake in `findings` naming its file and line: a language cepack does not
// ship, an unknown key ("did you mean"), a slot missing or one the text
// does not have, a text too long for the setup's buffer, a character the
// set's code page cannot show. Empty when the folder asks for nothing: the
// setup then keeps its built-in English. `settings` is cepack.ini as read
// (empty without one), `packageCodePage` its CodePage.
std::vector<PackedTextSet> ReadPackageTextSets(const std::string& dir, const std::string& settings,
                                               uint32_t packageCodePage, std::vector<Finding>* findings);

// Warnings for the texts of `set` that their controls in the welcome dialog
// and the progress window would cut or wrap, with the overflow in pixels,
// measured with `sample`.
void CheckTextSetWidths(const PackedTextSet& set, const TextSample& sample, std::vector<Finding>* findings);

// The folder's Setup.ini name, version and device kind, and the notice, for
// the width checks.
TextSample ReadTextSample(const std::string& dir, const std::string& notice);

// The packed forms the setup reads.
std::vector<uint8_t> PackTextSet(const PackedTextSet& set);
std::vector<uint8_t> PackTextSetIndex(const std::vector<PackedTextSet>& sets);

// Reads the packed sets back out of a setup's resources (`languages` from
// the index, `data` each set's bytes, in the same order) and checks them as
// build does; `findings` name the set by its language id.
void CheckPackedTextSets(const std::vector<uint16_t>& languages,
                         const std::vector<std::vector<uint8_t>>& data, const TextSample& sample,
                         std::vector<Finding>* findings);

}  // namespace cepack
