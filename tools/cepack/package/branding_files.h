// The package folder's build-only files (package/build_only_files.h) read
// as the build uses them: cepack.ini, Licence.txt and Setup.ico, in the
// package's code page.
//
// cepack.ini, every key optional:
//   [Publisher]
//   Name=       the publisher's full name (the licence's lead-in, CompanyName)
//   Copyright=  the copyright notice, the last line of the welcome text
//   Web=        the support web address, first line of the support box
//   EMail=      the support e-mail address, its second line
//   [Build]
//   CodePage=   the package's ANSI code page (default 1252)
// Licence.txt: the whole licence, with kPackageNameMark once where the
// package name goes. Setup.ico: the icon, one or more images.
// A piece not given keeps the setup program's own (the placeholder
// publisher's), which build and verify then point out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "checks/findings.h"
#include "package/overrides.h"

namespace cepack {

// Where Licence.txt wants the package name.
extern const char kPackageNameMark[];  // "{Name}"

// One [Publisher] value of cepack.ini.
struct PublisherValue {
    bool given = false;  // present and not empty
    std::string text;
    uint32_t line = 0;
};

struct FolderBranding {
    std::string dir;           // the package folder
    uint32_t codePage = 0;     // the package's, as given to ReadFolderBranding
    std::string settingsName;  // the file names as the folder spells them ("" when absent)
    std::string licenceName;
    std::string iconName;
    std::string settings;          // cepack.ini, converted, with this build's --set values written in
    OverriddenText settingsLines;  // where each line of `settings` comes from
    std::string licence;           // Licence.txt, converted, CR LF
    std::vector<uint8_t> icon;
    PublisherValue publisher, copyright, web, email;
    bool usable = true;  // false: a file could not be read or converted (said in the findings)
};

// The folder's build-only files in `codePage` (read by ReadPackageCodePage
// first), cepack.ini with the build's --set values for it (there may be
// no file then). A file that cannot be read or converted is a finding
// naming it, with its line; so is a --set value the code page lacks.
FolderBranding ReadFolderBranding(const std::string& dir, uint32_t codePage, std::vector<Finding>* findings);

// The support box's two lines from the two addresses; one line when only
// one is given.
std::string SupportTextOf(const FolderBranding& f);

// Licence.txt split at its mark; false (with the finding) unless the mark
// stands there exactly once.
bool SplitLicence(const FolderBranding& f, std::string* leadIn, std::string* body,
                  std::vector<Finding>* findings);

}  // namespace cepack
