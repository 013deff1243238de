// The build-only inputs of a package folder; see package/build_only_files.h.
#include "package/build_only_files.h"

#include "payload/archive.h"

namespace cepack {

const char kBuildSettingsFile[] = "cepack.ini";
const char kLicenceFile[] = "Licence.txt";
const char kIconFile[] = "Setup.ico";
const char kTextsIniFile[] = "Texts.ini";

bool IsBuildOnlyFile(const std::string& name) {
    for (const char* own : {kBuildSettingsFile, kLicenceFile, kIconFile, kTextsIniFile})
        if (ArchiveNamesEqual(name.c_str(), own)) return true;
    return false;
}

}  // namespace cepack
