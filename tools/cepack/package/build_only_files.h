// The files of a package folder that `cepack build` reads for itself and
// never packs: the build settings, the licence text and the icon. Every
// other regular file of the folder becomes an entry of the payload.
#pragma once
#include <string>

namespace cepack {

// Build settings: [Publisher] (the publisher's texts) and [Build] (CodePage).
extern const char kBuildSettingsFile[];  // "cepack.ini"
// The licence body, with a mark where the package name goes.
extern const char kLicenceFile[];        // "Licence.txt"
// The setup program's icon.
extern const char kIconFile[];           // "Setup.ico"

// True when `name` is one of the three, compared without regard to case.
bool IsBuildOnlyFile(const std::string& name);

}  // namespace cepack
