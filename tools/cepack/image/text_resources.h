// The setup's text sets as resources of the setup program: written by
// cepack build from the package folder (package/texts.h), read back and
// checked by cepack verify.
#pragma once
#include <string>
#include <vector>

#include "checks/findings.h"
#include "image/pe_resources.h"
#include "package/settings.h"

namespace cepack {

// Build's checks of the folder's text sets: their mistakes, then each
// set's fit in its controls with the package's name, version, device kind
// and `notice`.
void CheckFolderTexts(const std::string& dir, const std::string& settings, uint32_t packageCodePage,
                      const std::string& notice, std::vector<Finding>* findings);

// Replaces the text sets and their index in `resources` with the folder's
// (none when it asks for none: the setup keeps its English).
void PutTextSetResources(const std::string& dir, const std::string& settings, uint32_t packageCodePage,
                         std::vector<Resource>* resources);

// Verify's checks of the text sets a built setup carries, with the settings
// it reads from its payload.
void CheckSetupTextSets(const std::vector<Resource>& resources, const PackageSettings& settings,
                        std::vector<Finding>* findings);

}  // namespace cepack
