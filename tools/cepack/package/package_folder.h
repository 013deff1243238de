// What cepack build makes of a package folder before it packs it: the build
// settings of cepack.ini ([Build] CodePage), the output's place, and the
// conversion of Setup.ini and of the entry names to the package's code page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "checks/package_checks.h"

namespace cepack {

// The code page a package is written in unless cepack.ini names another.
constexpr uint32_t kDefaultCodePage = 1252;

// The name, as the folder spells it, of its file named `name` (letter case
// ignored), or "".
std::string FindFolderName(const std::string& dir, const char* name);
// The path of that file, or "".
std::string FindFolderFile(const std::string& dir, const char* name);

// Reads [Build] CodePage from the folder's cepack.ini (kDefaultCodePage
// without the file or the key). False, with the finding, when the file
// cannot be read or names a code page cepack cannot write.
bool ReadPackageCodePage(const std::string& dir, uint32_t* codePage, std::vector<Finding>* findings);

// True when `outPath` would be written into `dir` itself (so that the next
// build would pack it), compared as the file system compares: the same
// folder by device and inode where the platform has them, otherwise by the
// full path without regard to case. The output need not exist yet.
bool OutputInsideFolder(const std::string& outPath, const std::string& dir);

// The entry name a file of the folder is stored under: a UTF-8 name (as
// Linux file systems give them) converted to `codePage`, any other name as
// it is. False, with `*problem` set, when the code page cannot show it.
bool EntryNameInCodePage(const std::string& fileName, uint32_t codePage, std::string* entryName,
                         std::string* problem);

// Setup.ini as the setup must read it: UTF-8 (with or without a byte order
// mark) and UTF-16 converted to `codePage`, 8-bit text kept. False, with the
// finding (and its line) in `*refusal`, when a character cannot be written.
bool SetupIniInCodePage(const std::vector<uint8_t>& bytes, uint32_t codePage, std::string* text,
                        Finding* refusal);

// The findings' files as the folder `dir` spells them ("setup.ini" for a
// finding about Setup.ini), so that their paths lead to the files.
void SpellFilesAsTheFolderDoes(const std::string& dir, std::vector<Finding>* findings);

// Setup.ini of the package folder `dir`, its file `iniName`, as the build
// stores it: read whole (at most kIniLimit bytes) and converted to
// `codePage`. False, with the finding, when it cannot be read or a
// character cannot be written. This one reading is what the payload stores
// and what the version information is made from.
bool ReadFolderSetupIni(const std::string& dir, const std::string& iniName, uint32_t codePage,
                        std::string* text, std::vector<Finding>* findings);

}  // namespace cepack
