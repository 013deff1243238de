// The publisher's branding written into the setup program's resources by
// cepack build: the four texts of the welcome dialog, the icon and the
// version information, from the package folder's build-only files
// (package/branding_files.h) and the package's name and version.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "package/branding_files.h"

namespace cepack {

struct BrandingInputs {
    const FolderBranding* folder;
    std::string appName, appVersion;  // as the setup reads them from the Setup.ini it stores
    std::string outName;              // the output's file name, the OriginalFilename
};

// Rewrites the setup program `stub` with the branding. Returns "" or why it
// cannot be done. A stand-in that is no Windows program is left as it is,
// unless the folder gives branding it could not carry.
std::string BrandSetupImage(const BrandingInputs& inputs, std::vector<uint8_t>* stub);

}  // namespace cepack
