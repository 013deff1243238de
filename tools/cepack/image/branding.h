// The publisher's branding of a setup program: the four texts of the welcome
// dialog, the icon and the version information, taken from the package
// folder's build-only files (package/build_only_files.h) and written into the setup
// program's resources by cepack build; cepack verify reads them back.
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

#include "checks/package_checks.h"
#include "payload/payload_file.h"

namespace cepack {

// Where Licence.txt wants the package name.
extern const char kPackageNameMark[];  // "{Name}"

// What the setup shows, in the package's code page, as the checks see it.
struct BrandingTexts {
    std::string publisherNotice;
    std::string licenceLeadIn;
    std::string licenceBody;
    std::string supportText;
    bool checkSupport = true;  // false: no support text to judge
    std::string origin;  // where the licence comes from, for messages: "Licence.txt", "the setup"
};

// The checks both build and verify make of the texts: the licence fits the
// scratch buffer with the longest package name, its lines break at CR LF
// only, the support text is two lines with one LF between them, the notice
// one line, and none of them still names the placeholder publisher.
void CheckBrandingTexts(const BrandingTexts& texts, std::vector<Finding>* findings);

// The reason `file` is not an icon the setup can carry, or "".
std::string IconFileProblem(const std::vector<uint8_t>& file);

// The numeric version for the version information: up to four numbers of at
// most 65535 separated by dots at the start of `version` ("2.1 beta" gives
// 2.1.0.0); 0.0.0.0 when it does not start with one.
void ParseVersionNumbers(const std::string& version, uint16_t numbers[4]);

// The folder's branding files, read and checked as build uses them; every
// finding names its file (and line). Returns false when a file cannot be
// read at all (already reported in `findings` as a problem).
void CheckBrandingFolder(const std::string& dir, std::vector<Finding>* findings);

// Rewrites the setup program `stub` with the folder's branding and the
// package's version information (Name and Ver from the folder's Setup.ini,
// `outName` as OriginalFilename). Returns "" or why it cannot be done.
std::string BrandSetupImage(const std::string& dir, const std::string& outName, std::vector<uint8_t>* stub);

// The build's step: `*stub` (open, `*stubLength` bytes) is read, branded
// and written to a temporary file beside `outPath`, which replaces it in
// `*stub` and `*stubLength`; `*brandedPath` names that file, for the caller
// to remove when the output is written. Returns kExitOk or the exit code of
// the reported failure, with `*stub` then closed and null.
int BrandStubFile(const std::string& dir, const std::string& outPath, const std::string& stubPath,
                  PayloadFile** stub, int64_t* stubLength, std::string* brandedPath);

// The checks of a built setup's branding, made on the program image at the
// start of the setup file: the same text checks, the icon, the version
// information. A file that is no Windows program is left to the other checks.
void CheckSetupBranding(const std::vector<uint8_t>& image, std::vector<Finding>* findings);

// The program image at the start of a setup file: its headers and sections,
// without the payload. False when it cannot be read.
bool ReadProgramImage(const std::string& path, std::vector<uint8_t>* image);

}  // namespace cepack
