// The checks of the publisher's branding that build makes of the package
// folder and verify of a built setup: the texts of the welcome dialog, the
// icon and the version information.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "checks/findings.h"
#include "image/pe_resources.h"
#include "package/branding_files.h"

namespace cepack {

// What the setup shows, in the package's code page, as the checks see it.
struct BrandingTexts {
    std::string publisherNotice;
    std::string licenceLeadIn;
    std::string licenceBody;
    std::string supportText;
    bool checkSupport = true;  // false: no support text to judge
    std::string origin;        // the licence's file ("Licence.txt"); "": the setup's own
    std::string textsFile;  // the file the notice and support text come from ("cepack.ini"); "": the setup's
    uint32_t supportLine = 0;  // the line of the support text's first line (Web) in that file
    uint32_t emailLine = 0;    // and of its second (EMail)
};

// The checks both build and verify make of the texts: the licence fits the
// scratch buffer with the longest package name, its lines break at CR LF
// only, the support text is two lines with one LF between them that fit
// the support box, the notice one line.
void CheckBrandingTexts(const BrandingTexts& texts, std::vector<Finding>* findings);

// The folder's branding files as build uses them: cepack.ini's sections and
// keys (misspellings named), the icon, the texts. Every finding names its
// file (and line).
void CheckBrandingFolder(const FolderBranding& branding, std::vector<Finding>* findings);

// What a branded setup program carries, as build makes it and verify reads
// it: the placeholder publisher's texts, the project's own icon, no icon, no
// version information. A program without resources is left to the other
// checks.
void CheckCarriedBranding(const std::vector<Resource>& resources, std::vector<Finding>* findings);

// The checks of a built setup's branding, made on the program image at the
// start of the setup file: the text checks and CheckCarriedBranding.
void CheckSetupBranding(const std::vector<uint8_t>& image, std::vector<Finding>* findings);

}  // namespace cepack
