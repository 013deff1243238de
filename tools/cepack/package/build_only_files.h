// The files of a package folder that `cepack build` reads for itself and
// never packs: the build settings, the licence text, the icon and the
// wording of the setup's own texts. Every other regular file of the folder
// becomes an entry of the payload.
#pragma once
#include <string>

namespace cepack {

// Build settings: [Publisher] (the publisher's texts) and [Build] (CodePage).
extern const char kBuildSettingsFile[];  // "cepack.ini"
// The licence body, with a mark where the package name goes.
extern const char kLicenceFile[];  // "Licence.txt"
// The setup program's icon.
extern const char kIconFile[];  // "Setup.ico"

// The publisher's wording of the setup's own texts (package/texts.h).
extern const char kTextsIniFile[];  // "Texts.ini"
// True when `name` is one of the four, compared without regard to case.
bool IsBuildOnlyFile(const std::string& name);

}  // namespace cepack
